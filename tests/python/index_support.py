"""Shared pieces of the Index tests: a Client with a fixed project and the fixed texts."""
import larkspan

import harness


def make_client(api_key=harness.API_KEY):
    # A given project id needs no controller.
    return larkspan.Client(api_key=api_key, region=harness.DEFAULT_REGION,
                           project_id=harness.PROJECT)


def connection_error(index, underlying):
    return (f"Failed to connect to index '{index}'. Please verify that an index with that name "
            f"exists using `client.list_indexes()`. \nUnderlying Error: {underlying}")


def status_prefix(code_name, message):
    """The start of a status's text, up to its details and metadata."""
    return f'status: {code_name}, message: "{message}", details: '


TOP_K = "`top_k must be greater than 0`"
