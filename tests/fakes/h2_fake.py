#!/usr/bin/python3
"""A raw HTTP/2 server over TLS (python3-h2) that answers gRPC-shaped requests the way a test
asks, including replies that a sound gRPC server never sends.

Every connection (with the server name the client indicated), request, stream the client resets
(with its error code) and connection end is recorded as one JSON line in --record, before any
answer; it prints its port on standard output once it listens.

How a request is answered: its first gRPC message, when it is a JSON object, is a plan (merged
over the preset named by its "fault" key, else by --fault); any other request gets the --fault
preset, with the request's message echoed. Plan keys:
  status            HTTP status (200)
  content_type      content-type header ("application/grpc"; null leaves it out)
  headers           extra response headers [[name, value], ...]
  trailers_only     answer with one HEADERS frame that ends the stream (headers + trailers)
  messages          reply messages, hex (default: the request's message)
  message_size      one reply message of that many bytes instead
  compressed_flag   compressed-flag of every reply message (0)
  raw_body_hex      these body bytes instead of framed messages
  trailers          [[name, value], ...] ([["grpc-status", "0"]]); null ends with the body
  reset             RST_STREAM with this HTTP/2 error code ...
  close             ... or close the connection abruptly ...
  stage             ... at "before_headers" (default), "after_headers" or "after_body"
  goaway            after the answer, send GOAWAY with this error code (the stream completes)
  refuse            leave the request unprocessed, as a server going away does: "goaway" sends
                    GOAWAY with a last stream below it, "reset" sends GOAWAY with it as the last
                    stream, then RST_STREAM REFUSED_STREAM; only on the connections in
                    refuse_on (their numbers from 0; default [0]), the others answer
  hold              answer only once a request with "release" arrives (on any connection)
  release           first answer every held request
  streams_limit     first send SETTINGS with this MAX_CONCURRENT_STREAMS
  later             {"after": seconds, then "streams_limit": N or "close": true}: done on this
                    connection that long after the request came

Presets (--fault): echo, compressed, trailers-only, no-message, http-404, reset, close, hold,
refuse (with "goaway").

--tls-max 1.2 caps the TLS version. --settings-with-handshake runs TLS on memory buffers so that
the server's last handshake flight and its SETTINGS frame leave in one socket write, as servers
that write both at once do. --bad-opening NAME sends frames the client must refuse in place of
the server's SETTINGS, then nothing, with the socket kept open.

Usage: h2_fake.py --cert server.pem --key server.key [--host 127.0.0.1] [--port 0]
                  [--alpn h2 | --alpn http/1.1 | --alpn none] [--max-concurrent-streams N]
                  [--fault NAME] [--record events.jsonl] [--stop-on-eof]
                  [--tls-max 1.2] [--settings-with-handshake] [--bad-opening NAME]
"""
import argparse
import asyncio
import json
import ssl
import sys
import threading

import h2.config
import h2.connection
import h2.events
import h2.exceptions
import h2.settings

PRESETS = {
    "echo": {},
    "compressed": {"headers": [["grpc-encoding", "gzip"]], "compressed_flag": 1},
    "trailers-only": {"trailers_only": True,
                      "trailers": [["grpc-status", "5"], ["grpc-message", "not found"]]},
    "no-message": {"messages": []},
    "http-404": {"status": 404, "content_type": None, "trailers_only": True, "trailers": []},
    "reset": {"reset": 8},
    "close": {"close": True},
    "hold": {"hold": True},
    "refuse": {"refuse": "goaway"},
}


def raw_frame(kind, payload, flags=0, stream=0):
    return len(payload).to_bytes(3, "big") + bytes([kind, flags]) + stream.to_bytes(4, "big") \
        + payload


# What a server may wrongly send first: a PING before its SETTINGS, or SETTINGS with a frame size
# under HTTP/2's minimum.
BAD_OPENINGS = {
    "ping-first": raw_frame(6, bytes(8)),
    "tiny-frame-size": raw_frame(4, (5).to_bytes(2, "big") + (100).to_bytes(4, "big")),
}


class Recorder:
    def __init__(self, path):
        self._path = path

    def record(self, entry):
        if not self._path:
            return
        with open(self._path, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry, sort_keys=True) + "\n")
            out.flush()


def frame(message, compressed_flag):
    return bytes([compressed_flag]) + len(message).to_bytes(4, "big") + message


def first_message(body):
    if len(body) < 5:
        return b""
    return body[5:5 + int.from_bytes(body[1:5], "big")]


def header_list(pairs):
    return [(name.encode("latin-1"), value.encode("utf-8")) for name, value in pairs]


class Server:
    def __init__(self, args):
        self.args = args
        self.recorder = Recorder(args.record)
        self.held = []  # (protocol, stream_id, plan, message)
        self.next_connection = 0

    def plan_for(self, message):
        plan = dict(PRESETS[self.args.fault])
        if message.startswith(b"{"):
            try:
                asked = json.loads(message.decode("utf-8"))
            except ValueError:
                asked = None
            if isinstance(asked, dict):
                plan = dict(PRESETS[asked.get("fault", self.args.fault)])
                plan.update(asked)
        return plan


class Protocol(asyncio.Protocol):
    def __init__(self, server):
        self.server = server
        self.transport = None
        self.number = None
        config = h2.config.H2Configuration(
            client_side=False, header_encoding=None,
            validate_inbound_headers=False, normalize_inbound_headers=False,
            validate_outbound_headers=False, normalize_outbound_headers=False)
        self.conn = h2.connection.H2Connection(config=config)
        self.requests = {}  # stream id -> [headers, body]
        self.outbound = {}  # stream id -> [pending bytes, trailers or None]
        self.closed = False

    # ---- asyncio ----

    def connection_made(self, transport):
        # Numbered once the handshake is done: a readiness probe that only connects counts not.
        self.number = self.server.next_connection
        self.server.next_connection += 1
        self.transport = transport
        ssl_object = transport.get_extra_info("ssl_object")
        self.server.recorder.record({
            "event": "connection", "connection": self.number,
            "alpn": ssl_object.selected_alpn_protocol() if ssl_object else None,
            "sni": getattr(ssl_object, "sni", None)})
        if self.server.args.bad_opening:
            # Frames the client must refuse, and then silence with the socket kept open.
            self.closed = True
            transport.write(BAD_OPENINGS[self.server.args.bad_opening])
            return
        if self.server.args.max_concurrent_streams is not None:
            self.conn.local_settings = h2.settings.Settings(
                client=False,
                initial_values={h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS:
                                self.server.args.max_concurrent_streams})
        self.conn.initiate_connection()
        self.flush()

    def connection_lost(self, exc):
        self.closed = True
        self.server.held = [h for h in self.server.held if h[0] is not self]
        self.server.recorder.record({"event": "closed", "connection": self.number})

    def data_received(self, data):
        if self.server.args.bad_opening:
            return
        try:
            events = self.conn.receive_data(data)
        except h2.exceptions.ProtocolError as error:
            self.server.recorder.record({"event": "protocol-error", "connection": self.number,
                                         "error": str(error)})
            self.flush()
            self.transport.close()
            return
        for event in events:
            self.on_event(event)
        self.flush()

    def flush(self):
        if not self.closed:
            self.transport.write(self.conn.data_to_send())

    # ---- HTTP/2 ----

    def on_event(self, event):
        if isinstance(event, h2.events.RequestReceived):
            self.requests[event.stream_id] = [event.headers, b""]
        elif isinstance(event, h2.events.DataReceived):
            self.conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            if event.stream_id in self.requests:
                self.requests[event.stream_id][1] += event.data
        elif isinstance(event, h2.events.StreamEnded):
            headers, body = self.requests.pop(event.stream_id, (None, b""))
            if headers is not None:
                self.on_request(event.stream_id, headers, body)
        elif isinstance(event, h2.events.StreamReset):
            if event.remote_reset:
                self.server.recorder.record({
                    "event": "reset", "connection": self.number, "stream": event.stream_id,
                    "error_code": int(event.error_code)})
            self.requests.pop(event.stream_id, None)
            self.outbound.pop(event.stream_id, None)
        elif isinstance(event, h2.events.WindowUpdated):
            for stream_id in list(self.outbound):
                self.guarded(self.send_pending, stream_id)

    def on_request(self, stream_id, headers, body):
        self.server.recorder.record({
            "event": "request", "connection": self.number, "stream": stream_id,
            "headers": [[name.decode("latin-1"), value.hex()] for name, value in headers],
            "body_hex": body.hex()})
        message = first_message(body)
        plan = self.server.plan_for(message)
        if plan.get("refuse") and self.number in plan.get("refuse_on", [0]):
            self.refuse(stream_id, plan["refuse"])
            return
        if plan.get("streams_limit") is not None:
            self.limit_streams(plan["streams_limit"])
        if plan.get("later") is not None:
            later = plan["later"]
            asyncio.get_running_loop().call_later(later["after"], self.act_later, later)
        if plan.get("release"):
            held, self.server.held = self.server.held, []
            for protocol, held_stream, held_plan, held_message in held:
                protocol.guarded(protocol.answer, held_stream, held_plan, held_message)
                protocol.flush()
        if plan.get("hold"):
            plan = dict(plan)
            del plan["hold"]
            self.server.held.append((self, stream_id, plan, message))
            return
        self.guarded(self.answer, stream_id, plan, message)

    def refuse(self, stream_id, how):
        last = max(stream_id - 2, 0) if how == "goaway" else stream_id
        self.conn.close_connection(error_code=0, last_stream_id=last)
        self.flush()
        if how == "reset":
            # After its GOAWAY h2 sends no frame: the reset is written as raw bytes.
            self.transport.write(raw_frame(3, (7).to_bytes(4, "big"), stream=stream_id))

    def limit_streams(self, count):
        self.conn.update_settings({h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: count})
        self.flush()

    def act_later(self, later):
        if self.closed:
            return
        if later.get("close"):
            self.closed = True
            self.transport.abort()
        elif later.get("streams_limit") is not None:
            self.limit_streams(later["streams_limit"])

    def guarded(self, step, *args):
        # The client may have reset the stream meanwhile; that ends our part too.
        try:
            step(*args)
        except (h2.exceptions.StreamClosedError, h2.exceptions.ProtocolError):
            self.outbound.pop(args[0], None)

    def answer(self, stream_id, plan, message):
        if self.closed:
            return
        stage = plan.get("stage", "before_headers")
        if self.fault_at("before_headers", stage, stream_id, plan):
            return
        response = [(b":status", str(plan.get("status", 200)).encode())]
        content_type = plan.get("content_type", "application/grpc")
        if content_type is not None:
            response.append((b"content-type", content_type.encode()))
        response += header_list(plan.get("headers", []))
        trailers = plan.get("trailers", [["grpc-status", "0"]])
        if plan.get("trailers_only"):
            self.conn.send_headers(stream_id, response + header_list(trailers or []),
                                   end_stream=True)
            return
        self.conn.send_headers(stream_id, response)
        if self.fault_at("after_headers", stage, stream_id, plan):
            return
        if "raw_body_hex" in plan:
            body = bytes.fromhex(plan["raw_body_hex"])
        elif "message_size" in plan:
            body = frame(b"x" * plan["message_size"], plan.get("compressed_flag", 0))
        else:
            messages = [bytes.fromhex(m) for m in plan["messages"]] if "messages" in plan \
                else [message]
            body = b"".join(frame(m, plan.get("compressed_flag", 0)) for m in messages)
        after_body = None
        if plan.get("reset") is not None and stage == "after_body":
            after_body = ("reset", plan["reset"])
        elif plan.get("close") and stage == "after_body":
            after_body = ("close", None)
        self.outbound[stream_id] = [body, None if trailers is None else header_list(trailers),
                                    after_body]
        self.send_pending(stream_id)
        if plan.get("goaway") is not None:
            self.conn.close_connection(error_code=plan["goaway"], last_stream_id=stream_id)

    def fault_at(self, here, stage, stream_id, plan):
        if stage != here:
            return False
        if plan.get("reset") is not None:
            self.conn.reset_stream(stream_id, error_code=plan["reset"])
            return True
        if plan.get("close"):
            self.flush()
            self.closed = True
            self.transport.abort()
            return True
        return False

    def send_pending(self, stream_id):
        pending, trailers, after_body = self.outbound[stream_id]
        while pending:
            window = min(self.conn.local_flow_control_window(stream_id),
                         self.conn.max_outbound_frame_size)
            if window <= 0:
                self.outbound[stream_id][0] = pending
                return
            self.conn.send_data(stream_id, pending[:window])
            pending = pending[window:]
        del self.outbound[stream_id]
        if after_body is not None:
            kind, code = after_body
            if kind == "reset":
                self.conn.reset_stream(stream_id, error_code=code)
            else:
                self.flush()
                self.closed = True
                self.transport.abort()
            return
        if trailers is None:
            self.conn.end_stream(stream_id)
        else:
            self.conn.send_headers(stream_id, trailers, end_stream=True)


class MemoryTls(asyncio.Protocol):
    """TLS over a plain TCP transport, for the protocol inside it. Whatever the inner protocol
    writes while one chunk of input is handled leaves in one socket write, with the handshake's
    own output of that chunk in front."""

    def __init__(self, inner, context):
        self.inner = inner
        self.context = context
        self.raw = None
        self.tls = None
        self.outgoing = ssl.MemoryBIO()
        self.incoming = ssl.MemoryBIO()
        self.established = False
        self.batching = False

    def connection_made(self, transport):
        self.raw = transport
        self.tls = self.context.wrap_bio(self.incoming, self.outgoing, server_side=True)

    def data_received(self, data):
        self.incoming.write(data)
        self.batching = True
        try:
            if not self.established:
                try:
                    self.tls.do_handshake()
                except ssl.SSLWantReadError:
                    return
                self.established = True
                self.inner.connection_made(self)
            while True:
                try:
                    plain = self.tls.read(65536)
                except ssl.SSLWantReadError:
                    return
                if not plain:
                    return
                self.inner.data_received(plain)
        except (ssl.SSLError, OSError):
            self.raw.abort()
        finally:
            self.batching = False
            self.send_output()

    def connection_lost(self, exc):
        if self.established:
            self.inner.connection_lost(exc)

    def send_output(self):
        output = self.outgoing.read()
        if output and not self.raw.is_closing():
            self.raw.write(output)

    # The transport the inner protocol sees.
    def get_extra_info(self, name, default=None):
        return self.tls if name == "ssl_object" else self.raw.get_extra_info(name, default)

    def write(self, data):
        if data:
            self.tls.write(data)
        if not self.batching:
            self.send_output()

    def abort(self):
        self.raw.abort()

    def close(self):
        self.send_output()
        self.raw.close()


async def serve(args):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    def remember_sni(ssl_object, server_name, _context):
        ssl_object.sni = server_name

    context.sni_callback = remember_sni
    if args.alpn != "none":
        context.set_alpn_protocols(args.alpn.split(","))
    if args.tls_max == "1.2":
        context.maximum_version = ssl.TLSVersion.TLSv1_2
    state = Server(args)
    loop = asyncio.get_running_loop()
    if args.settings_with_handshake:
        server = await loop.create_server(lambda: MemoryTls(Protocol(state), context), args.host,
                                          args.port)
    else:
        server = await loop.create_server(lambda: Protocol(state), args.host, args.port,
                                          ssl=context)
    print(server.sockets[0].getsockname()[1], flush=True)
    stopped = loop.create_future()
    if args.stop_on_eof:
        def watch():
            sys.stdin.read()
            loop.call_soon_threadsafe(lambda: stopped.done() or stopped.set_result(None))
        threading.Thread(target=watch, daemon=True).start()
    async with server:
        await stopped


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--alpn", default="h2")
    parser.add_argument("--max-concurrent-streams", type=int, default=None)
    parser.add_argument("--fault", default="echo", choices=sorted(PRESETS))
    parser.add_argument("--record", default=None)
    parser.add_argument("--tls-max", choices=["1.2", "1.3"], default="1.3")
    parser.add_argument("--settings-with-handshake", action="store_true")
    parser.add_argument("--bad-opening", choices=sorted(BAD_OPENINGS), default=None)
    parser.add_argument("--stop-on-eof", action="store_true",
                        help="stop when standard input closes (the parent is gone)")
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    main()
