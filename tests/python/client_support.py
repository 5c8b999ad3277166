"""Shared pieces of the Client tests: the fixed texts and a client on the fake controller."""
import os
import re
import time

import harness

API_KEYS_URL = "https://docs.larkspan.io/docs/api-keys"
USER_AGENT = "larkspan-client/0.1"
LOOKUP_FAILED = ("`Failed to retrieve the user's project_id using `GET /actions/whoami`. Please "
                 "verify the API key is correct`")
KEY_MISSING = ("`Please provide a valid API key or set the 'LARKSPAN_API_KEY' environment "
               "variable`")
REGION_EMPTY = ("`Please provide a valid region or set the 'LARKSPAN_REGION' environment "
                "variable`")
WAITING = "Waiting for index to be ready..."
INTERRUPTED = "Interrupted. Index status unknown. Please call describe_index() to check status"
CREATE_TIMED_OUT = "`Index creation timed out. Please call describe_index() to check status.`"
DELETE_TIMED_OUT = "`Index deletion timed out. Please call describe_index to check status.`"


def connection_error_pattern(region):
    """The whole text of a ControllerConnectionError for `region`, any underlying text."""
    return re.compile(
        re.escape(f"Failed to connect to Larkspan's controller on region {region}. Please verify "
                  "client configuration: API key, region and project_id. See more info: "
                  f"{API_KEYS_URL}\nUnderlying Error: ") + r".+\Z", re.S)


def operation_failed(code, underlying):
    return f"Operation failed with error code {code}. \nUnderlying Error: {underlying}"


def thread_count():
    return len(os.listdir("/proc/self/task"))


def thread_count_once_joined(expected, patience=10.0):
    """The thread count, once it is down to `expected` or `patience` seconds have passed.

    A joined thread stays listed for a moment after its join returns: the kernel wakes the
    joiner before it reaps the thread."""
    deadline = time.monotonic() + patience
    while (count := thread_count()) != expected and time.monotonic() < deadline:
        time.sleep(0.01)
    return count


def unknown_failure_pattern():
    """OperationFailed with the code "unknown" and any underlying text."""
    return re.compile(re.escape("Operation failed with error code unknown. \nUnderlying Error: ")
                      + r".+\Z", re.S)


def request_names(request):
    return [name for name, _ in request.headers]


PROJECT = harness.PROJECT
