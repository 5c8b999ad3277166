#!/usr/bin/python3
"""The data plane of the local emulation: one VectorService server for every index that the
controller fake (run with --data-plane) creates, whatever its name and dimension.

Each index gets a loopback address of its own (from --first-address on), a line in /etc/hosts
(the sandbox's private, writable copy) for its host name "<index>-<project>.<--host-suffix>",
and a grpcio server on port 443 with the certificate --cert, a wildcard for
"*.<--host-suffix>". Its data lives in memory until the index is deleted. Calls must carry the
api-key metadata --api-key (else UNAUTHENTICATED), and vectors must have the index's dimension
(else INVALID_ARGUMENT).

Control channel (plain HTTP/1.1 JSON on --control-port of --address), used by the controller:
  POST   /indexes         {"name", "project", "dimension", "metric"} -> {"host", "address"}
  DELETE /indexes/{host}  stops that index's server; its data is gone
  GET    /indexes         {host: {"address", "dimension", "metric"}}
"""
import argparse
import ipaddress
import json
import re
import threading
from concurrent import futures
from http.server import ThreadingHTTPServer

import grpc

from vector_service_fake import JsonControl, Service, Store

HOSTS_FILE = "/etc/hosts"
# An index name must make a single DNS label together with the project.
INDEX_NAME = re.compile(r"[a-z0-9]([a-z0-9-]*[a-z0-9])?")


class DataPlane:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.next_address = ipaddress.IPv4Address(args.first_address)
        self.indexes = {}  # host -> {"address", "dimension", "metric", "server"}
        self.named = set()  # every host this data plane has put in /etc/hosts
        with open(args.cert, "rb") as cert, open(args.key, "rb") as key:
            self.credentials = grpc.ssl_server_credentials([(key.read(), cert.read())])

    def add(self, name, project, dimension, metric):
        if not isinstance(name, str) or not INDEX_NAME.fullmatch(name):
            raise ValueError("name must be lower-case letters, digits and '-', and start and "
                             "end with a letter or digit")
        host = f"{name}-{project}.{self.args.host_suffix}"
        with self.lock:
            self._remove(host)
            address = str(self.next_address)
            self.next_address += 1
            service = Service(Store(metric), dimension, api_key=self.args.api_key, strict=True,
                              recording=False)
            server = grpc.server(futures.ThreadPoolExecutor(max_workers=16))
            server.add_generic_rpc_handlers((service,))
            if server.add_secure_port(f"{address}:443", self.credentials) == 0:
                raise ValueError(f"cannot listen on {address}:443")
            server.start()
            self.indexes[host] = {"address": address, "dimension": dimension, "metric": metric,
                                  "server": server}
            self._write_hosts()
        return {"host": host, "address": address}

    def remove(self, host):
        with self.lock:
            self._remove(host)
            self._write_hosts()

    def _remove(self, host):
        index = self.indexes.pop(host, None)
        if index is not None:
            index["server"].stop(None)

    def _write_hosts(self):
        # Rewritten in place (a bind mount cannot be renamed over); lines of other hosts stay.
        self.named.update(self.indexes)
        with open(HOSTS_FILE) as hosts:
            kept = [line for line in hosts.read().splitlines()
                    if not self.named.intersection(line.partition("#")[0].split()[1:])]
        added = [f"{index['address']} {host}" for host, index in self.indexes.items()]
        with open(HOSTS_FILE, "w") as hosts:
            hosts.write("\n".join(kept + added) + "\n")

    def listing(self):
        with self.lock:
            return {host: {k: v for k, v in index.items() if k != "server"}
                    for host, index in self.indexes.items()}


def control_server(data_plane, address, port):
    class Control(JsonControl):
        def do_GET(self):
            if self.path == "/indexes":
                self.reply(data_plane.listing())
            else:
                self.reply({"error": "unknown path"}, 404)

        def do_POST(self):
            if self.path != "/indexes":
                self.reply({"error": "unknown path"}, 404)
                return
            request = json.loads(self.rfile.read(int(self.headers.get("Content-Length") or 0)))
            try:
                self.reply(data_plane.add(request["name"], request["project"],
                                          request["dimension"], request["metric"]))
            except (KeyError, TypeError, ValueError) as error:
                self.reply({"error": str(error)}, 400)

        def do_DELETE(self):
            if not self.path.startswith("/indexes/"):
                self.reply({"error": "unknown path"}, 404)
                return
            data_plane.remove(self.path.removeprefix("/indexes/"))
            self.reply({})

    return ThreadingHTTPServer((address, port), Control)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", required=True, help="address of the control port")
    parser.add_argument("--control-port", type=int, required=True)
    parser.add_argument("--cert", required=True, help="PEM chain for *.<host suffix>")
    parser.add_argument("--key", required=True)
    parser.add_argument("--host-suffix", required=True, help="svc.<region>.<domain>")
    parser.add_argument("--api-key", required=True)
    parser.add_argument("--first-address", default="127.1.0.1")
    args = parser.parse_args()

    control_server(DataPlane(args), args.address, args.control_port).serve_forever()


if __name__ == "__main__":
    main()
