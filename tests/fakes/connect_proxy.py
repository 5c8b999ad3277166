#!/usr/bin/env python3
"""A CONNECT proxy fake: tunnels TLS connections to their target and records every tunnel.

Each CONNECT request is written to standard output as one JSON line, {"target": "host:port",
"headers": [[name, value], ...]}, before it is answered. By default the proxy connects to the
target (resolved through /etc/hosts) and answers "200 Connection established"; with --refuse it
answers "403 Forbidden" and closes the connection.
"""
import argparse
import json
import socket
import sys
import threading


def read_head(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(4096)
        if not chunk:
            return None, b""
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), rest


def pipe(source, sink):
    try:
        while True:
            chunk = source.recv(65536)
            if not chunk:
                break
            sink.sendall(chunk)
    except OSError:
        pass
    finally:
        for sock in (source, sink):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve(connection, refuse):
    with connection:
        head, rest = read_head(connection)
        if head is None:
            return
        request_line, *header_lines = head.split("\r\n")
        method, target, _version = request_line.split(" ", 2)
        headers = [line.split(":", 1) for line in header_lines if ":" in line]
        print(json.dumps({"method": method, "target": target,
                          "headers": [[k.strip(), v.strip()] for k, v in headers]}), flush=True)
        if method != "CONNECT" or refuse:
            connection.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        host, _, port = target.rpartition(":")
        try:
            upstream = socket.create_connection((host, int(port)), timeout=10)
        except OSError:
            connection.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        upstream.settimeout(None)
        with upstream:
            connection.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if rest:
                upstream.sendall(rest)
            back = threading.Thread(target=pipe, args=(upstream, connection), daemon=True)
            back.start()
            pipe(connection, upstream)
            back.join()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--refuse", action="store_true", help="answer every CONNECT with 403")
    args = parser.parse_args()
    listener = socket.create_server((args.address, args.port))
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, args.refuse), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
