#!/usr/bin/python3
"""A VectorService fake: a real grpcio server with TLS, an in-memory index and scripted replies.

Requests are decoded with protobuf classes that protoc generates from proto/vector_service.proto
at start. Every call is recorded (method, metadata pairs, request as JSON, raw bytes in hex); a
request that library cannot decode (nested deeper than it reads, say) is recorded with "request"
null, answered by a scripted reply if there is one, and refused with INVALID_ARGUMENT otherwise.

Control channel (plain HTTP/1.1 JSON on --control-port of the same address):
  GET  /requests        {"requests": [{"method", "metadata", "request", "raw_hex"}, ...]}
  DELETE /requests      forget the records
  POST /script          {"method": "Upsert", "code": 5, "message": "...", "details_hex": "...",
                         "trailing_metadata": [[k, v]], "initial_metadata": [[k, v]],
                         "reply_hex": "...", "delay": 0.5, "times": 1}
                        answers the next `times` (default 1) calls of that method so; without
                        "code" the reply is `reply_hex` (or the emulation's) after `delay`; a
                        call that the client cancels during its delay ends there, unanswered
                        and not applied, and its record gets "cancelled": true
  POST /reset           forget rules, records and data
  GET  /state           {"namespaces": {ns: {id: {"values", "metadata", "sparse_values"}}}}

--max-connection-age-ms N makes the server end every connection that old with GOAWAY (NO_ERROR),
as a service that rotates its connections does. --max-concurrent-streams N lets each connection
have at most N requests open at once.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import threading
from concurrent import futures
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

os.environ.setdefault("GRPC_VERBOSITY", "NONE")

import grpc  # noqa: E402
import numpy  # noqa: E402
from google.protobuf import json_format  # noqa: E402
from google.protobuf.message import DecodeError  # noqa: E402

from packed_values import upserted_values  # noqa: E402
from vector_search import Namespace  # noqa: E402

PROTO_DIR = Path(__file__).resolve().parents[2] / "proto"


def load_messages():
    out = tempfile.mkdtemp(prefix="vector_service_pb2-")
    subprocess.run(["protoc", f"--python_out={out}", f"-I{PROTO_DIR}", "vector_service.proto"],
                   check=True)
    sys.path.insert(0, out)
    import vector_service_pb2  # noqa: E402
    return vector_service_pb2


pb = load_messages()


# The filter language the emulation understands: a field's value, or a dict of these operators
# on it, combined by $and and $or (lists of filters).
FIELD_OPERATORS = ("$eq", "$ne", "$in", "$nin", "$gt", "$gte", "$lt", "$lte", "$exists")
COMBINATORS = ("$and", "$or")


def filter_problem(flt):
    """Why the service would refuse the filter, or None: it names an operator it does not know
    (matching nothing would hide a typo)."""
    for key, cond in flt.items():
        if key in COMBINATORS:
            if not isinstance(cond, list) or not all(isinstance(c, dict) for c in cond):
                return f"{key} takes a list of filters"
            problem = next(filter(None, map(filter_problem, cond)), None)
            if problem:
                return problem
        elif key.startswith("$"):
            return f"unknown filter operator '{key}'"
        elif isinstance(cond, dict):
            unknown = [op for op in cond if op not in FIELD_OPERATORS]
            if unknown:
                return f"unknown filter operator '{unknown[0]}'"
    return None


class Store:
    def __init__(self, metric):
        self.metric = metric
        self.lock = threading.Lock()
        self.namespaces = {}  # ns -> Namespace of pb.Vector

    def reset(self):
        with self.lock:
            self.namespaces = {}

    def state(self):
        with self.lock:
            return {"namespaces": {
                ns: {vid: json_format.MessageToDict(v) for vid, v in space.items()}
                for ns, space in self.namespaces.items()}}

    def upsert(self, request, raw):
        values = upserted_values(raw, request.vectors)
        metadata = [json_format.MessageToDict(vector.metadata) for vector in request.vectors]
        with self.lock:
            space = self.namespaces.get(request.namespace)
            if space is None:
                space = self.namespaces[request.namespace] = Namespace()
            for vector, vector_values, vector_metadata in zip(request.vectors, values, metadata):
                space.put(vector.id, vector, vector_values, vector_metadata)
        return pb.UpsertResponse(upserted_count=len(request.vectors))

    def query(self, request):
        flt = json_format.MessageToDict(request.filter) if request.HasField("filter") else {}
        reply = pb.QueryResponse(namespace=request.namespace)
        with self.lock:
            space = self.namespaces.get(request.namespace, Namespace())
            if request.id:
                if request.id not in space:
                    return reply
                target = space.values(request.id)
            else:
                target = numpy.array(request.vector, numpy.float32)
            for score, vector in space.search(self.metric, target, request.top_k, flt):
                match = reply.matches.add(id=vector.id, score=score)
                if request.include_values:
                    match.values.extend(vector.values)
                    if vector.HasField("sparse_values"):
                        match.sparse_values.CopyFrom(vector.sparse_values)
                if request.include_metadata and vector.HasField("metadata"):
                    match.metadata.CopyFrom(vector.metadata)
        return reply

    def fetch(self, request):
        reply = pb.FetchResponse(namespace=request.namespace)
        with self.lock:
            space = self.namespaces.get(request.namespace, Namespace())
            for vid in request.ids:
                if vid in space:
                    reply.vectors[vid].CopyFrom(space.get(vid))
        return reply

    def update(self, request, context):
        with self.lock:
            space = self.namespaces.get(request.namespace, Namespace())
            vector = space.get(request.id)
            if vector is None:
                context.abort(grpc.StatusCode.NOT_FOUND, f"Vector {request.id} not found")
            if request.values:
                del vector.values[:]
                vector.values.extend(request.values)
                values = numpy.array(request.values, numpy.float32)
            else:
                values = space.values(request.id)
            if request.HasField("sparse_values"):
                vector.sparse_values.CopyFrom(request.sparse_values)
            if request.HasField("set_metadata"):
                vector.metadata.update(json_format.MessageToDict(request.set_metadata))
            space.put(request.id, vector, values, json_format.MessageToDict(vector.metadata))
        return pb.UpdateResponse()

    def delete(self, request):
        with self.lock:
            space = self.namespaces.get(request.namespace, Namespace())
            if request.delete_all:
                space.clear()
            elif request.ids:
                for vid in request.ids:
                    space.remove(vid)
            elif request.HasField("filter"):
                for vid in space.matching(json_format.MessageToDict(request.filter)):
                    space.remove(vid)
        return pb.DeleteResponse()

    def describe_index_stats(self, request, dimension):
        flt = json_format.MessageToDict(request.filter) if request.HasField("filter") else None
        reply = pb.DescribeIndexStatsResponse(dimension=dimension)
        total = 0
        with self.lock:
            for ns, space in self.namespaces.items():
                count = space.count(flt)
                if space:
                    reply.namespaces[ns].vector_count = count
                total += count
        reply.total_vector_count = total
        reply.index_fullness = total / 100000.0
        return reply


METHODS = {
    "Upsert": pb.UpsertRequest,
    "Delete": pb.DeleteRequest,
    "Fetch": pb.FetchRequest,
    "Query": pb.QueryRequest,
    "Update": pb.UpdateRequest,
    "DescribeIndexStats": pb.DescribeIndexStatsRequest,
}


class Service(grpc.GenericRpcHandler):
    """`api_key` (None: any key) and `strict` (refuse vectors of another dimension) make it
    refuse what the service refuses; the tests' default accepts both. Without `recording`, it
    keeps no records of calls (nobody reads them)."""

    def __init__(self, store, dimension, *, api_key=None, strict=False, recording=True):
        self.store, self.dimension = store, dimension
        self.api_key, self.strict = api_key, strict
        self.recording = recording
        self.lock = threading.Lock()
        self.records = []
        self.rules = []

    def reset(self):
        with self.lock:
            self.records, self.rules = [], []
        self.store.reset()

    def take_rule(self, name):
        with self.lock:
            for rule in self.rules:
                if rule["method"] == name and rule.get("times", 1) > 0:
                    rule["times"] = rule.get("times", 1) - 1
                    return rule
        return None

    def service(self, details):
        path = details.method
        name = path.rsplit("/", 1)[-1]
        if not path.startswith("/VectorService/") or name not in METHODS:
            return None
        request_class = METHODS[name]

        def handle(raw, context):
            try:
                request = request_class.FromString(raw)
            except DecodeError as error:
                request, undecoded = None, str(error)
            # The request's JSON form and hex are made when the records are read: for a large
            # upsert they cost many times what the rest of the call does.
            record = {
                "method": path,
                "metadata": [[k, v.hex() if isinstance(v, bytes) else v]
                             for k, v in context.invocation_metadata()],
                "raw": raw,
            }
            if self.recording:
                with self.lock:
                    self.records.append(record)
            rule = self.take_rule(name)
            if rule:
                reply = self.scripted(rule, context, record)
                if reply is not None:
                    return reply
            if request is None:
                context.abort(grpc.StatusCode.INVALID_ARGUMENT, undecoded)
            return self.emulate(name, request, raw, context).SerializeToString()

        return grpc.unary_unary_rpc_method_handler(handle)

    def scripted(self, rule, context, record):
        if rule.get("delay"):
            ended = threading.Event()
            context.add_callback(ended.set)
            if ended.wait(rule["delay"]):
                # Only the client ends a call before its answer (a reset stream, a closed
                # connection); nobody reads a reply now.
                with self.lock:
                    record["cancelled"] = True
                return b""
        if rule.get("initial_metadata"):
            context.send_initial_metadata(tuple(tuple(kv) for kv in rule["initial_metadata"]))
        trailing = [tuple(kv) for kv in rule.get("trailing_metadata", [])]
        if "details_hex" in rule:
            trailing.append(("grpc-status-details-bin", bytes.fromhex(rule["details_hex"])))
        if trailing:
            context.set_trailing_metadata(tuple(trailing))
        if rule.get("code"):
            code = next((c for c in grpc.StatusCode if c.value[0] == rule["code"]),
                        grpc.StatusCode.UNKNOWN)
            context.abort(code, rule.get("message", ""))
        if "reply_hex" in rule:
            return bytes.fromhex(rule["reply_hex"])
        return None  # the emulation answers

    def refuse(self, name, request, context):
        """Aborts a call without the key, with a filter the service would not take, or (strict)
        with vectors of another dimension."""
        if self.api_key is not None:
            if dict(context.invocation_metadata()).get("api-key") != self.api_key:
                context.abort(grpc.StatusCode.UNAUTHENTICATED, "Invalid API key")
        if name in ("Query", "Delete", "DescribeIndexStats") and request.HasField("filter"):
            problem = filter_problem(json_format.MessageToDict(request.filter))
            if problem:
                context.abort(grpc.StatusCode.INVALID_ARGUMENT, problem)
        if not self.strict:
            return
        if name in ("Upsert", "Update"):
            lengths = ([len(v.values) for v in request.vectors] if name == "Upsert"
                       else [len(request.values)] if request.values else [])
            what = "Vector"
        elif name == "Query" and not request.id:
            lengths, what = [len(request.vector)], "Query vector"
        else:
            return
        for length in lengths:
            if length != self.dimension:
                context.abort(grpc.StatusCode.INVALID_ARGUMENT,
                              f"{what} dimension {length} does not match the dimension of the "
                              f"index {self.dimension}")

    def emulate(self, name, request, raw, context):
        self.refuse(name, request, context)
        if name == "Upsert":
            return self.store.upsert(request, raw)
        if name == "Query":
            return self.store.query(request)
        if name == "Fetch":
            return self.store.fetch(request)
        if name == "Update":
            return self.store.update(request, context)
        if name == "Delete":
            return self.store.delete(request)
        return self.store.describe_index_stats(request, self.dimension)


def shown(record):
    """A record as the control channel shows it, with the request decoded again from its bytes
    (the emulation may have changed the decoded one since: an update changes a stored vector)."""
    raw = record["raw"]
    try:
        request = json_format.MessageToDict(
            METHODS[record["method"].rsplit("/", 1)[-1]].FromString(raw))
    except DecodeError:
        request = None
    out = {"method": record["method"], "metadata": record["metadata"], "request": request,
           "raw_hex": raw.hex()}
    if "cancelled" in record:
        out["cancelled"] = record["cancelled"]
    return out


class JsonControl(BaseHTTPRequestHandler):
    """A quiet handler of a plain-HTTP control channel that answers in JSON."""

    def log_message(self, *args):
        pass

    def reply(self, payload, status=200):
        body = json.dumps(payload).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def control_server(address, port, service):
    class Control(JsonControl):

        def do_GET(self):
            if self.path == "/requests":
                with service.lock:
                    records = list(service.records)
                self.reply({"requests": [shown(record) for record in records]})
            elif self.path == "/state":
                self.reply(service.store.state())
            else:
                self.reply({"error": "unknown path"})

        def do_DELETE(self):
            with service.lock:
                service.records = []
            self.reply({})

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            payload = json.loads(self.rfile.read(length) or b"{}")
            if self.path == "/script":
                with service.lock:
                    service.rules.append(payload)
            elif self.path == "/reset":
                service.reset()
            else:
                self.reply({"error": "unknown path"})
                return
            self.reply({})

    server = ThreadingHTTPServer((address, port), Control)
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=443)
    parser.add_argument("--control-port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--metric", default="cosine",
                        choices=["cosine", "dotproduct", "euclidean"])
    parser.add_argument("--dimension", type=int, default=3)
    parser.add_argument("--max-connection-age-ms", type=int, default=None)
    parser.add_argument("--max-concurrent-streams", type=int, default=None)
    args = parser.parse_args()

    with open(args.key, "rb") as key_file, open(args.cert, "rb") as cert_file:
        credentials = grpc.ssl_server_credentials([(key_file.read(), cert_file.read())])
    service = Service(Store(args.metric), args.dimension)
    options = []
    if args.max_connection_age_ms is not None:
        options += [("grpc.max_connection_age_ms", args.max_connection_age_ms),
                    ("grpc.max_connection_age_grace_ms", 1000)]
    if args.max_concurrent_streams is not None:
        options.append(("grpc.max_concurrent_streams", args.max_concurrent_streams))
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=64), options=options)
    server.add_generic_rpc_handlers((service,))
    if server.add_secure_port(f"{args.address}:{args.port}", credentials) == 0:
        sys.exit(f"cannot listen on {args.address}:{args.port}")
    server.start()
    control_server(args.address, args.control_port, service)
    print("serving", flush=True)
    server.wait_for_termination()


if __name__ == "__main__":
    main()
