#!/usr/bin/python3
"""A real gRPC server (grpcio, TLS, generic handlers) for tests of the data-plane transport.

It records every call as one JSON line (method, metadata, request bytes) in --record before it
answers, and prints its port on standard output once it is serving.

Methods:
  /Fake/Echo    replies with the request bytes; trailing metadata ("x-echo-trailer", "yes")
  /Fake/Script  the request is a JSON object telling how to answer:
                  {"reply_hex": "...",            reply message (default: empty)
                   "code": 5, "message": "...",   a status instead of a reply
                   "details_hex": "...",          its grpc-status-details-bin
                   "with_message": true,          send the reply message before that status
                   "initial_metadata": [[k, v]], "trailing_metadata": [[k, v]],
                   "sleep": 0.5}                  seconds to wait first
  /VectorService/*  with --vector-plan FILE: answered by the plan in FILE (as for /Fake/Script),
                re-read at every call so that a test can change it between calls; an empty
                reply while FILE does not exist
  anything else UNIMPLEMENTED, from grpc itself

Fault knob: --fault-code N [--fault-message TEXT] answers every call with that status.

Usage: grpc_fake.py --cert server.pem --key server.key [--host 127.0.0.1] [--port 0]
                    [--record calls.jsonl] [--vector-plan plan.json] [--stop-on-eof]
"""
import argparse
import json
import os
import sys
import threading
import time
from concurrent import futures

os.environ.setdefault("GRPC_VERBOSITY", "NONE")  # failed handshakes are the tests' business

import grpc  # noqa: E402


class Recorder:
    def __init__(self, path):
        self._path = path
        self._lock = threading.Lock()

    def record(self, entry):
        if not self._path:
            return
        line = json.dumps(entry, sort_keys=True)
        with self._lock, open(self._path, "a", encoding="utf-8") as out:
            out.write(line + "\n")
            out.flush()


def metadata_pairs(pairs):
    out = []
    for key, value in pairs:
        if isinstance(value, bytes):
            value = value.hex()
        out.append([key, value])
    return out


def status_code(number):
    for code in grpc.StatusCode:
        if code.value[0] == number:
            return code
    return grpc.StatusCode.UNKNOWN


class Handler(grpc.GenericRpcHandler):
    def __init__(self, recorder, fault_code, fault_message, vector_plan=None):
        self._recorder = recorder
        self._vector_plan = vector_plan
        self._fault_code = fault_code
        self._fault_message = fault_message

    def service(self, handler_call_details):
        method = handler_call_details.method
        vector_service = self._vector_plan is not None and method.startswith("/VectorService/")
        if (self._fault_code is None and not vector_service
                and method not in ("/Fake/Echo", "/Fake/Script")):
            return None

        def handle(request, context):
            self._recorder.record({
                "method": method,
                "metadata": metadata_pairs(context.invocation_metadata()),
                "request_hex": request.hex(),
            })
            if self._fault_code is not None:
                context.abort(status_code(self._fault_code), self._fault_message)
            if method == "/Fake/Echo":
                context.set_trailing_metadata((("x-echo-trailer", "yes"),))
                return request
            if vector_service:
                return self._script(self._read_vector_plan(), context)
            return self._script(json.loads(request.decode("utf-8")), context)

        return grpc.unary_unary_rpc_method_handler(handle)

    def _read_vector_plan(self):
        try:
            with open(self._vector_plan, encoding="utf-8") as plan:
                return json.load(plan)
        except FileNotFoundError:
            return {}

    @staticmethod
    def _script(plan, context):
        if plan.get("sleep"):
            time.sleep(plan["sleep"])
        if plan.get("initial_metadata"):
            context.send_initial_metadata(tuple(tuple(kv) for kv in plan["initial_metadata"]))
        trailing = [tuple(kv) for kv in plan.get("trailing_metadata", [])]
        if "details_hex" in plan:
            trailing.append(("grpc-status-details-bin", bytes.fromhex(plan["details_hex"])))
        if trailing:
            context.set_trailing_metadata(tuple(trailing))
        reply = bytes.fromhex(plan.get("reply_hex", ""))
        if plan.get("code", 0) != 0:
            if plan.get("with_message"):
                context.set_code(status_code(plan["code"]))
                context.set_details(plan.get("message", ""))
                return reply
            context.abort(status_code(plan["code"]), plan.get("message", ""))
        return reply


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--record", default=None)
    parser.add_argument("--fault-code", type=int, default=None)
    parser.add_argument("--fault-message", default="fault injected")
    parser.add_argument("--vector-plan", default=None)
    parser.add_argument("--stop-on-eof", action="store_true",
                        help="stop when standard input closes (the parent is gone)")
    args = parser.parse_args()

    with open(args.key, "rb") as key_file, open(args.cert, "rb") as cert_file:
        credentials = grpc.ssl_server_credentials([(key_file.read(), cert_file.read())])
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=64))
    server.add_generic_rpc_handlers(
        (Handler(Recorder(args.record), args.fault_code, args.fault_message,
                 args.vector_plan),))
    port = server.add_secure_port(f"{args.host}:{args.port}", credentials)
    if port == 0:
        sys.exit(f"cannot listen on {args.host}:{args.port}")
    server.start()
    print(port, flush=True)

    if args.stop_on_eof:
        sys.stdin.read()
        server.stop(grace=None)
    else:
        server.wait_for_termination()


if __name__ == "__main__":
    main()
