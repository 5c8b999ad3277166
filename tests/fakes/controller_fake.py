#!/usr/bin/env python3
"""The controller fake: an HTTPS server that records every request and answers as scripted.

Unscripted requests are answered by a small in-memory controller:

    GET    /actions/whoami        200 {"project_name", "user_label", "user_name"}
    GET    /databases             200 ["name", ...]            (creation order)
    POST   /databases             201 ""   400 bad body or unknown source_collection, 409 taken
    GET    /databases/{name}      200 {"database": {...}, "status": {"ready", "state"}}   404
    PATCH  /databases/{name}      202 ""   400 bad body, 404
    DELETE /databases/{name}      202 ""   404
    GET    /collections           200 ["name", ...]
    POST   /collections           201 ""   400 bad body or unknown source index, 409 taken
    GET    /collections/{name}    200 {"name", "size", "status", "dimension", "vector_count"}  404
    DELETE /collections/{name}    202 ""   404

With --data-plane ADDRESS:PORT (the control port of fakes/data_plane_fake.py) every index it
creates is served there: the controller announces it before answering 201 (a name the data
plane refuses gets 400) and withdraws it once the index is gone.

Names in paths are form-urlencoded ("+" is a space). A request without an "Api-Key" header, or
with another key than the configured one (when one is configured), gets 401. Error bodies are
short plain texts. A new index reads "Initializing" for `ready_after` describes, then "Ready";
a deleted index reads "Terminating" in `gone_after` lists or describes, then is gone.

A plain-HTTP control server on --control-port drives it (JSON bodies):

    GET /requests, DELETE /requests     the recorded requests (bodies base64), or forget them
    POST /rules, DELETE /rules          add a scripted reply, or drop them all
    POST /configure                     change project_name, user_label, user_name, api_key,
                                        ready_after, gone_after
    POST /indexes, POST /collections    put a record in place ({"database": {...}, "state"}
                                        for an index; the description itself for a collection)
    GET /state                          indexes, collections and configuration
    POST /reset                         back to the start: no rules, records, indexes, collections

A rule: {"method", "path", "status", "headers": [[name, value], ...], "body" (text) or
"body_b64", "delay" (seconds), "fault": "close" | "truncate", "raw_b64", "times"}. The first
rule whose method (absent: any) and path (the raw path, no query) match, and that has uses left
("times" absent: unlimited), answers. "close" drops the connection without an answer;
"truncate" announces the whole body and sends half of it; "raw_b64" sends exactly those bytes.
"""
import argparse
import base64
import itertools
import json
import ssl
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_CONFIG = {
    "project_name": "test-project",
    "user_label": "test-label",
    "user_name": "test-user",
    "api_key": None,
    "ready_after": 0,
    "gone_after": 0,
}
INDEX_DEFAULTS = {"metric": "cosine", "pods": 1, "replicas": 1, "shards": 1, "pod_type": "p1.x1"}
METRICS = ("cosine", "euclidean", "dotproduct")
NO_BODY_STATUSES = {204, 304}


class BadRequest(Exception):
    """A request body that the controller rejects with 400."""


def is_int(value, minimum):
    return isinstance(value, int) and not isinstance(value, bool) and value >= minimum


def json_object(body):
    try:
        value = json.loads(body)
    except ValueError:
        raise BadRequest("request body is not JSON") from None
    if not isinstance(value, dict):
        raise BadRequest("request body is not a JSON object")
    return value


def check(ok, message):
    if not ok:
        raise BadRequest(message)


class DataPlane:
    """The control port of a data_plane_fake.py that serves the indexes this controller
    creates."""

    def __init__(self, address):
        self.url = f"http://{address}"

    def call(self, method, path, payload=None):
        # No proxy variables reach a fake, so urllib goes straight to the address.
        data = None if payload is None else json.dumps(payload).encode()
        request = urllib.request.Request(self.url + path, data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=10) as response:
                return json.loads(response.read())
        except urllib.error.HTTPError as error:
            raise BadRequest(json.loads(error.read()).get("error", "refused")) from None

    def serve(self, database, project):
        """Starts serving a new index; returns its host name."""
        return self.call("POST", "/indexes", {"name": database["name"], "project": project,
                                              "dimension": database["dimension"],
                                              "metric": database["metric"]})["host"]

    def withdraw(self, host):
        self.call("DELETE", f"/indexes/{host}")


class Controller:
    """The in-memory controller; every method runs under the server's lock."""

    def __init__(self):
        self.data_plane = None  # a DataPlane when --data-plane is given
        self.indexes = {}
        self.reset()

    def reset(self):
        for name in list(self.indexes):
            self.forget(name)
        self.config = dict(DEFAULT_CONFIG)
        self.indexes = {}  # name -> {"database", "state", "pending", "shown_left"}
        self.collections = {}  # name -> description

    def forget(self, name):
        host = self.indexes.pop(name).get("host")
        if host is not None:
            self.data_plane.withdraw(host)

    def answer(self, method, path, headers, body):
        key = headers.get("Api-Key")
        if key is None or (self.config["api_key"] is not None and key != self.config["api_key"]):
            return 401, "Invalid API key"
        parts = path.split("/")
        if path == "/actions/whoami" and method == "GET":
            return 200, {k: self.config[k] for k in ("project_name", "user_label", "user_name")}
        if len(parts) == 2 and parts[1] in ("databases", "collections"):
            kind = parts[1]
            if method == "GET":
                return 200, self.list_names(kind)
            if method == "POST":
                return self.guarded(self.create_index if kind == "databases"
                                    else self.create_collection, body)
        if len(parts) == 3 and parts[1] in ("databases", "collections"):
            name = urllib.parse.unquote_plus(parts[2])
            handler = {
                ("databases", "GET"): self.describe_index,
                ("databases", "PATCH"): lambda n: self.guarded(self.configure_index, n, body),
                ("databases", "DELETE"): self.delete_index,
                ("collections", "GET"): self.describe_collection,
                ("collections", "DELETE"): self.delete_collection,
            }.get((parts[1], method))
            if handler:
                return handler(name)
        return 404, "Not found"

    @staticmethod
    def guarded(operation, *args):
        try:
            return operation(*args)
        except BadRequest as error:
            return 400, f"Bad request: {error}"

    def shown(self, name):
        """A terminating index counts one more appearance and is gone after its last one."""
        index = self.indexes[name]
        if index["shown_left"] is not None:
            index["shown_left"] -= 1
            if index["shown_left"] <= 0:
                self.forget(name)

    def list_names(self, kind):
        if kind == "collections":
            return list(self.collections)
        names = list(self.indexes)
        for name in names:
            self.shown(name)
        return names

    def create_index(self, body):
        request = json_object(body)
        name, dimension = request.get("name"), request.get("dimension")
        check(isinstance(name, str) and name, "name must be a non-empty string")
        check(is_int(dimension, 1), "dimension must be a positive integer")
        check(request.get("metric", "cosine") in METRICS, f"metric must be one of {METRICS}")
        for field in ("pods", "replicas", "shards"):
            check(is_int(request.get(field, 1), 1), f"{field} must be a positive integer")
        check(isinstance(request.get("pod_type", ""), str), "pod_type must be a string")
        metadata_config = request.get("metadata_config")
        indexed = (metadata_config or {}).get("indexed", []) if isinstance(
            metadata_config, (dict, type(None))) else None
        check(isinstance(indexed, list) and all(isinstance(item, str) for item in indexed),
              "metadata_config must be an object with a list of strings under indexed")
        source = request.get("source_collection")
        check(source is None or source in self.collections,
              f"source collection {source!r} does not exist")
        if name in self.indexes:
            return 409, f"Index {name!r} already exists"
        database = dict(INDEX_DEFAULTS, name=name, dimension=dimension)
        for field in ("metric", "pods", "replicas", "shards", "pod_type", "source_collection"):
            if request.get(field) is not None:
                database[field] = request[field]
        if metadata_config is not None:
            database["metadata_config"] = metadata_config
        host = (self.data_plane.serve(database, self.config["project_name"])
                if self.data_plane is not None else None)
        self.put_index(database, None)
        self.indexes[name]["host"] = host
        return 201, ""

    def put_index(self, database, state):
        pending = 0 if state else self.config["ready_after"]
        self.indexes[database["name"]] = {
            "database": database,
            "state": state or ("Initializing" if pending > 0 else "Ready"),
            "pending": pending,
            "shown_left": None,
        }

    def describe_index(self, name):
        index = self.indexes.get(name)
        if index is None:
            return 404, f"Index {name!r} not found"
        state = index["state"]
        if state == "Initializing":
            index["pending"] -= 1
            if index["pending"] <= 0:
                index["state"] = "Ready"
        self.shown(name)
        return 200, {"database": index["database"],
                     "status": {"ready": state == "Ready", "state": state}}

    def configure_index(self, name, body):
        if name not in self.indexes:
            return 404, f"Index {name!r} not found"
        request = json_object(body)
        check(is_int(request.get("replicas", 0), 0), "replicas must be a non-negative integer")
        check(isinstance(request.get("pod_type", ""), str), "pod_type must be a string")
        database = self.indexes[name]["database"]
        for field in ("replicas", "pod_type"):
            if field in request:
                database[field] = request[field]
        return 202, ""

    def delete_index(self, name):
        index = self.indexes.get(name)
        if index is None:
            return 404, f"Index {name!r} not found"
        if self.config["gone_after"] <= 0:
            self.forget(name)
        elif index["shown_left"] is None:
            index["state"] = "Terminating"
            index["shown_left"] = self.config["gone_after"]
        return 202, ""

    def create_collection(self, body):
        request = json_object(body)
        name, source = request.get("name"), request.get("source")
        check(isinstance(name, str) and name, "name must be a non-empty string")
        check(isinstance(source, str) and source in self.indexes,
              f"source index {source!r} does not exist")
        if name in self.collections:
            return 409, f"Collection {name!r} already exists"
        self.collections[name] = {
            "name": name, "size": 0, "status": "Ready",
            "dimension": self.indexes[source]["database"].get("dimension"), "vector_count": 0,
        }
        return 201, ""

    def describe_collection(self, name):
        if name not in self.collections:
            return 404, f"Collection {name!r} not found"
        return 200, self.collections[name]

    def delete_collection(self, name):
        if self.collections.pop(name, None) is None:
            return 404, f"Collection {name!r} not found"
        return 202, ""


class Fake:
    """Everything the two servers share: rules, records and the controller, under one lock."""

    def __init__(self):
        self.lock = threading.Lock()
        self.controller = Controller()
        self.rules = []
        self.records = []
        self.connections = itertools.count(1)

    def reset(self):
        self.controller.reset()
        self.rules.clear()
        self.records.clear()

    def take_rule(self, method, path):
        for rule in self.rules:
            if rule.get("method") not in (None, method) or rule["path"] != path:
                continue
            if rule.get("times") is None:
                return rule
            if rule["times"] > 0:
                rule["times"] -= 1
                return rule
        return None


FAKE = Fake()


class ServiceHandler(BaseHTTPRequestHandler):
    """One TLS connection to the fake controller; keep-alive, so possibly many requests."""

    protocol_version = "HTTP/1.1"
    # Head and body leave in separate writes; without this each answer waits for a delayed ACK.
    disable_nagle_algorithm = True

    def setup(self):
        # The handshake runs here, on this connection's own thread, not in the accept loop.
        self.request.do_handshake()
        self.sni = getattr(self.request, "sni", None)
        self.connection_id = next(FAKE.connections)
        super().setup()

    def log_message(self, *args):
        pass

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                chunk = self.rfile.read(size + 2)[:size]
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(chunk)
        return self.rfile.read(int(self.headers.get("Content-Length") or 0))

    def serve(self):
        body = self.read_body()
        path, _, query = self.path.partition("?")
        with FAKE.lock:
            FAKE.records.append({
                "seq": len(FAKE.records) + 1,
                "connection": self.connection_id,
                "sni": self.sni,
                "method": self.command,
                "target": self.path,
                "path": path,
                "query": query,
                "version": self.request_version,
                "headers": [[name, value] for name, value in self.headers.items()],
                "body_b64": base64.b64encode(body).decode(),
            })
            rule = FAKE.take_rule(self.command, path)
            if rule is None:
                status, payload = FAKE.controller.answer(self.command, path, self.headers, body)
        if rule is not None:
            self.reply_scripted(rule)
        elif isinstance(payload, str):
            self.reply(status, [["Content-Type", "text/plain; charset=utf-8"]], payload.encode())
        else:
            self.reply(status, [["Content-Type", "application/json"]],
                       json.dumps(payload).encode())

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = serve

    def reply(self, status, headers, body):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status in NO_BODY_STATUSES or 100 <= status < 200:
            body = b""
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def reply_scripted(self, rule):
        time.sleep(rule.get("delay") or 0)
        if "raw_b64" in rule:
            self.wfile.write(base64.b64decode(rule["raw_b64"]))
            self.close_connection = True
            return
        if rule.get("fault") == "close":
            self.close_connection = True
            return
        body = (base64.b64decode(rule["body_b64"]) if "body_b64" in rule
                else rule.get("body", "").encode())
        headers = rule.get("headers", [["Content-Type", "application/json"]])
        if rule.get("fault") == "truncate":
            self.send_response(rule.get("status", 200))
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.close_connection = True
            return
        self.reply(rule.get("status", 200), headers, body)


class ControlHandler(BaseHTTPRequestHandler):
    """The tests' channel to script the fake and read what it recorded."""

    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        request = json.loads(self.rfile.read(length) or b"null")
        with FAKE.lock:
            try:
                result = self.operate(self.command, self.path, request)
            except (KeyError, TypeError, ValueError, AttributeError) as error:
                result = {"error": f"{type(error).__name__}: {error}"}
        body = json.dumps(result).encode()
        self.send_response(200 if result is not None else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_POST = do_DELETE = serve

    @staticmethod
    def operate(method, path, request):
        controller = FAKE.controller
        if (method, path) == ("GET", "/requests"):
            return {"requests": FAKE.records}
        if (method, path) == ("DELETE", "/requests"):
            FAKE.records.clear()
        elif (method, path) == ("POST", "/rules"):
            if not isinstance(request.get("path"), str):
                return {"error": "a rule needs a path"}
            FAKE.rules.append(request)
            return {"rules": len(FAKE.rules)}
        elif (method, path) == ("DELETE", "/rules"):
            FAKE.rules.clear()
        elif (method, path) == ("POST", "/configure"):
            unknown = set(request) - set(DEFAULT_CONFIG)
            if unknown:
                return {"error": f"unknown settings {sorted(unknown)}"}
            controller.config.update(request)
        elif (method, path) == ("POST", "/indexes"):
            controller.put_index(request["database"], request.get("state"))
        elif (method, path) == ("POST", "/collections"):
            controller.collections[request["name"]] = request
        elif (method, path) == ("GET", "/state"):
            return {"config": controller.config, "collections": controller.collections,
                    "indexes": {name: {"database": index["database"], "state": index["state"]}
                                for name, index in controller.indexes.items()}}
        elif (method, path) == ("POST", "/reset"):
            FAKE.reset()
        else:
            return None
        return {}


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # failed handshakes and dropped connections are part of the tests


def tls_context(cert, key):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    context.set_alpn_protocols(["http/1.1"])

    def remember_sni(connection, server_name, _context):
        connection.sni = server_name

    context.sni_callback = remember_sni
    return context


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", required=True)
    parser.add_argument("--port", type=int, default=443)
    parser.add_argument("--cert", required=True, help="PEM certificate chain")
    parser.add_argument("--key", required=True, help="PEM private key")
    parser.add_argument("--control-port", type=int, required=True)
    parser.add_argument("--data-plane", help="ADDRESS:PORT of a data_plane_fake.py control port")
    args = parser.parse_args()
    if args.data_plane:
        FAKE.controller.data_plane = DataPlane(args.data_plane)

    service = QuietServer((args.address, args.port), ServiceHandler)
    service.socket = tls_context(args.cert, args.key).wrap_socket(
        service.socket, server_side=True, do_handshake_on_connect=False)
    control = QuietServer((args.address, args.control_port), ControlHandler)
    threading.Thread(target=control.serve_forever, daemon=True).start()
    service.serve_forever()


if __name__ == "__main__":
    main()
