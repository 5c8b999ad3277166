#!/usr/bin/python3
"""The benchmark's server: grpcio with TLS and fixed replies; it keeps nothing it receives.

Upsert answers with the number of vectors in the request, Query with ten matches carrying
metadata; every other method is unimplemented.
"""
import argparse
import os
import sys
from concurrent import futures

os.environ.setdefault("GRPC_VERBOSITY", "NONE")

import grpc  # noqa: E402

import messages  # noqa: E402
import workload  # noqa: E402
from packed_values import VECTORS, fields  # noqa: E402

pb = messages.pb


def count_vectors(raw):
    """Counts field 1 (vectors) of an UpsertRequest by walking its top level only."""
    return sum(1 for field in fields(raw, 0, len(raw)) if field and field[0] == VECTORS)


def query_reply():
    reply = pb.QueryResponse(namespace=workload.NAMESPACE)
    for i in range(workload.TOP_K):
        match = reply.matches.add(id=f"v{i}", score=1.0 - i / 100)
        match.metadata.update(workload.METADATA)
    return reply.SerializeToString()


class Service(grpc.GenericRpcHandler):
    def __init__(self):
        self.query_reply = query_reply()

    def upsert(self, raw, context):
        return pb.UpsertResponse(upserted_count=count_vectors(raw)).SerializeToString()

    def query(self, raw, context):
        return self.query_reply

    def service(self, details):
        handler = {"/VectorService/Upsert": self.upsert,
                   "/VectorService/Query": self.query}.get(details.method)
        return handler and grpc.unary_unary_rpc_method_handler(handler)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", required=True)
    parser.add_argument("--port", type=int, default=443)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()

    with open(args.key, "rb") as key_file, open(args.cert, "rb") as cert_file:
        credentials = grpc.ssl_server_credentials([(key_file.read(), cert_file.read())])
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=4),
                         options=[("grpc.max_receive_message_length", 64 << 20)])
    server.add_generic_rpc_handlers((Service(),))
    if server.add_secure_port(f"{args.address}:{args.port}", credentials) == 0:
        sys.exit(f"cannot listen on {args.address}:{args.port}")
    server.start()
    print("serving", flush=True)
    server.wait_for_termination()


if __name__ == "__main__":
    main()
