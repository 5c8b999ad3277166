"""The test harness: host names, certificates and fake services inside the network sandbox.

tests/sandbox/run.sh gives every test run a private network namespace with only loopback, a
private /etc/hosts, a resolver that answers nothing, and a CA store that trusts only the CA it
made (exported as LARKSPAN_SANDBOX). This module adds production host names to that /etc/hosts,
issues certificates from that CA, and runs the fake services (tests/fakes/) as processes of
their own: a blocking call keeps the interpreter lock, so a server in the test's own
interpreter could never answer it.
"""
import base64
import dataclasses
import http.client
import json
import os
import socket
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

import trustme

REPO = Path(__file__).resolve().parents[2]
FAKES = REPO / "tests" / "fakes"
sys.path.insert(0, str(FAKES))
import make_certs  # noqa: E402  (the fakes' own certificate maker)
DEFAULT_REGION = "us-west1-gcp"
API_KEY = "test-api-key"
PROJECT = "test-project"
CONTROL_PORT = 7000
START_TIMEOUT = 15.0
# Variables meant for the test's interpreter only: a fake runs uninstrumented and direct.
NOT_FOR_FAKES = ("LD_PRELOAD", "PYTHONMALLOC", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                 "LSAN_OPTIONS", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY")


def service_domain():
    """The domain the module was built with (CMake cache of LARKSPAN_BUILD_DIR), else default."""
    cache = Path(os.environ.get("LARKSPAN_BUILD_DIR", REPO / "build")) / "CMakeCache.txt"
    if cache.exists():
        for line in cache.read_text().splitlines():
            if line.startswith("LARKSPAN_SERVICE_DOMAIN:"):
                return line.partition("=")[2]
    return "larkspan.io"


def sandbox_problem():
    """Why the harness cannot run here, or None when it is inside the sandbox."""
    directory = os.environ.get("LARKSPAN_SANDBOX")
    if not directory or not (Path(directory) / "ca" / "ca.key").exists():
        return ("needs the network sandbox: run pytest under tests/sandbox/run.sh "
                "(scripts/test.sh does)")
    if [name for _, name in socket.if_nameindex()] != ["lo"]:
        return "LARKSPAN_SANDBOX is set but this is not the sandbox's network namespace"
    return None


@dataclasses.dataclass(frozen=True)
class CertFiles:
    cert: Path  # PEM chain: leaf first
    key: Path


class Sandbox:
    """Host names, addresses and certificates of one sandboxed test session."""

    def __init__(self, directory):
        self.dir = Path(directory)
        self.hosts_file = Path("/etc/hosts")
        self.base_hosts = self.hosts_file.read_text()
        self.hosts = {}  # name -> address, added by the tests
        self.domain = service_domain()
        self.ca_file = self.dir / "ca" / "ca.pem"
        self.ca = trustme.CA.from_pem(self.ca_file.read_bytes(),
                                      (self.dir / "ca" / "ca.key").read_bytes())
        self._untrusted_ca = None
        self._next_address = 2
        self._files = 0

    # Names --------------------------------------------------------------------------------
    def controller_host(self, region=DEFAULT_REGION):
        return f"controller.{region}.{self.domain}"

    def index_host(self, index, project=PROJECT, region=DEFAULT_REGION):
        return f"{index}-{project}.svc.{region}.{self.domain}"

    def allocate_address(self):
        """A loopback address no other fake or host of this session uses: 127.0.0.2, ..."""
        while True:
            number = self._next_address
            self._next_address += 1
            if number % 256 not in (0, 255):
                return f"127.0.{number >> 8}.{number & 255}"

    def add_host(self, name, address=None):
        """Maps `name` to `address` (a fresh one when None) in /etc/hosts; returns the address."""
        address = address or self.allocate_address()
        self.hosts[name] = address
        self._write_hosts()
        return address

    def remove_host(self, name):
        self.hosts.pop(name, None)
        self._write_hosts()

    def restore_hosts(self, snapshot):
        self.hosts = dict(snapshot)
        self._write_hosts()

    def _write_hosts(self):
        # Rewritten in place: /etc/hosts is a bind mount and cannot be replaced by a rename.
        lines = [f"{address} {name}\n" for name, address in self.hosts.items()]
        self.hosts_file.write_text(self.base_hosts + "".join(lines))

    # Certificates -------------------------------------------------------------------------
    def _untrusted(self):
        if self._untrusted_ca is None:
            self._untrusted_ca = trustme.CA(organization_name="untrusted test CA")
            self._untrusted_ca.cert_pem.write_to_path(self.dir / "files" / "untrusted-ca.pem")
        return self._untrusted_ca

    @property
    def untrusted_ca_file(self):
        """A PEM file with the CA of `issue_cert(trusted=False)`, e.g. for SSL_CERT_FILE."""
        self._untrusted()
        return self.dir / "files" / "untrusted-ca.pem"

    def issue_cert(self, *names, trusted=True):
        """Writes a certificate for `names` (wildcards allowed) and its key; returns their paths.

        trusted=False signs it with a CA that the sandbox's trust store does not hold.
        """
        leaf = (self.ca if trusted else self._untrusted()).issue_cert(*names)
        self._files += 1
        files = CertFiles(self.dir / "files" / f"cert{self._files}.pem",
                          self.dir / "files" / f"key{self._files}.pem")
        files.cert.write_bytes(b"".join(pem.bytes() for pem in leaf.cert_chain_pems))
        files.key.write_bytes(leaf.private_key_pem.bytes())
        return files

    def issue_subject_cert(self, common_name, ip_alt_names=()):
        """A trusted certificate that names `common_name` in its subject alone; its subject
        alternative names, when any, are the addresses `ip_alt_names`."""
        chain, key = make_certs.issue_subject_cert(self.ca, common_name, ip_alt_names)
        self._files += 1
        files = CertFiles(self.dir / "files" / f"cert{self._files}.pem",
                          self.dir / "files" / f"key{self._files}.pem")
        files.cert.write_bytes(chain)
        files.key.write_bytes(key)
        return files

    def log_path(self, name):
        self._files += 1
        return self.dir / "files" / f"{name}-{self._files}.log"


class LoopbackResolver:
    """The sandbox's DNS server (127.0.0.1:53), on a thread, while it is open: it notes each
    query's name in `names` and answers that the name is unknown (NXDOMAIN). Made with
    hold=True, it keeps every answer until `release()`, so a lookup waits meanwhile."""

    def __init__(self, hold=False):
        self.names = []
        self.asked = threading.Event()  # set by the first query
        self._answering = threading.Event()
        if not hold:
            self._answering.set()
        self._stop = threading.Event()
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._sock.bind(("127.0.0.1", 53))
        self._sock.settimeout(0.05)
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def release(self):
        self._answering.set()

    def close(self):
        self._stop.set()
        self._thread.join()
        self._sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _serve(self):
        held = []
        while not self._stop.is_set():
            try:
                query, peer = self._sock.recvfrom(512)
            except TimeoutError:
                pass
            else:
                labels, offset = [], 12
                while query[offset]:
                    labels.append(query[offset + 1:offset + 1 + query[offset]].decode())
                    offset += 1 + query[offset]
                self.names.append(".".join(labels))
                # The answer: the header with the response's flags, and the question.
                flags = 0x8183  # response, recursion desired and available, NXDOMAIN
                held.append((query[:2] + struct.pack(">HHHHH", flags, 1, 0, 0, 0)
                             + query[12:offset + 5], peer))
                self.asked.set()
            if self._answering.is_set():
                for answer, to in held:
                    self._sock.sendto(answer, to)
                held.clear()


class FakeProcess:
    """A fake service running as a child process, listening on its own loopback address."""

    def __init__(self, sandbox, name, argv, address, ports, hosts, cert):
        self.name, self.address, self.hosts, self.cert = name, address, list(hosts), cert
        self.port = ports[0] if ports else None
        self.log = sandbox.log_path(name)
        env = {k: v for k, v in os.environ.items() if k not in NOT_FOR_FAKES}
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT, env=env, cwd=REPO)
        try:
            for port in ports:
                self._wait_listening(port)
        except BaseException:
            self.stop()
            raise

    def _wait_listening(self, port):
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            if self.process.poll() is not None:
                raise RuntimeError(f"fake {self.name} exited with {self.process.returncode}:\n"
                                   f"{self.log_text()}")
            try:
                socket.create_connection((self.address, port), timeout=1).close()
                return
            except OSError:
                if time.monotonic() > deadline:
                    self.stop()
                    raise RuntimeError(f"fake {self.name} is not listening on "
                                       f"{self.address}:{port}:\n{self.log_text()}") from None
                time.sleep(0.05)

    def log_text(self):
        return self.log.read_text(errors="replace")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def start_fake(sandbox, name, argv, *, hosts=(), port=443, extra_ports=(), cert_names=None,
               trusted=True, address=None, cert=None):
    """Starts a fake service and maps `hosts` to its address once it listens.

    `argv` items are formatted with {python}, {fakes}, {address}, {port}, {cert}, {key} and
    {ca}; e.g. ["{python}", "{fakes}/grpc_fake.py", "--address", "{address}", "--port",
    "{port}", "--cert", "{cert}", "--key", "{key}"]. The certificate names `cert_names`
    (default: `hosts`) and is signed by the sandbox's CA, or by an untrusted one; `cert`
    (CertFiles) is used instead when given. The process is ready when every port in
    (port, *extra_ports) accepts connections.
    """
    address = address or sandbox.allocate_address()
    if cert is None:
        names = list(cert_names if cert_names is not None else hosts) or [address]
        cert = sandbox.issue_cert(*names, trusted=trusted)
    fields = {"python": sys.executable, "fakes": FAKES, "address": address, "port": port,
              "cert": cert.cert, "key": cert.key, "ca": sandbox.ca_file}
    argv = [str(item).format(**fields) for item in argv]
    fake = FakeProcess(sandbox, name, argv, address, [port, *extra_ports], hosts, cert)
    for host in hosts:
        sandbox.add_host(host, address)
    return fake


@dataclasses.dataclass(frozen=True)
class RecordedRequest:
    """One request as the fake received it."""

    seq: int
    connection: int  # the same number for requests that came over one connection
    sni: str | None  # the server name the client sent in its TLS handshake
    method: str
    target: str  # the request target as sent: path and query
    path: str
    query: str
    version: str
    headers: list  # [(name, value), ...] in the order received, names as sent
    body: bytes

    def header(self, name):
        """The first value of header `name` (any case), or None."""
        values = self.header_values(name)
        return values[0] if values else None

    def header_values(self, name):
        return [value for key, value in self.headers if key.lower() == name.lower()]

    @property
    def text(self):
        return self.body.decode()

    def json(self):
        return json.loads(self.body)


class ControllerFake:
    """The fake controller of one region, with its scripting and recording API."""

    def __init__(self, sandbox, region=DEFAULT_REGION, *, trusted=True, cert_names=None,
                 data_plane=None):
        """`data_plane`: "address:port" of a data_plane_fake.py that serves the created
        indexes."""
        host = sandbox.controller_host(region)
        serving = ["--data-plane", data_plane] if data_plane else []
        self.process = start_fake(
            sandbox, f"controller-{region}",
            ["{python}", "{fakes}/controller_fake.py", "--address", "{address}", "--port",
             "{port}", "--cert", "{cert}", "--key", "{key}", "--control-port", CONTROL_PORT,
             *serving],
            hosts=[host], extra_ports=[CONTROL_PORT], cert_names=cert_names, trusted=trusted)
        self.region, self.host, self.address = region, host, self.process.address
        self.url = f"https://{host}"

    def stop(self):
        self.process.stop()

    def log_text(self):
        return self.process.log_text()

    def _control(self, method, path, payload=None):
        # http.client rather than urllib: proxy variables that a test sets must not apply here.
        connection = http.client.HTTPConnection(self.address, CONTROL_PORT, timeout=10)
        try:
            body = None if payload is None else json.dumps(payload)
            connection.request(method, path, body, {"Content-Type": "application/json"})
            response = connection.getresponse()
            result = json.loads(response.read())
        finally:
            connection.close()
        if response.status != 200 or "error" in result:
            raise RuntimeError(f"controller fake refused {method} {path}: {result}")
        return result

    def reset(self):
        """Forgets rules, records, indexes and collections; settings back to their defaults."""
        self._control("POST", "/reset")

    def configure(self, **settings):
        """project_name, user_label, user_name, api_key (None: any key), ready_after,
        gone_after."""
        self._control("POST", "/configure", settings)

    def script(self, method, path, status=200, body="", *, headers=None, delay=None,
               fault=None, raw=None, times=None):
        """Answers `method` (None: any) on `path` (raw, without query) as given, before the
        in-memory controller; earlier rules win. `body` is text or bytes, or any other value
        sent as JSON; `headers` default to a JSON content type; `fault` is "close" (drop the
        connection unanswered) or "truncate" (send half the announced body); `raw` bytes are
        sent as the whole answer; `times` limits how often the rule answers."""
        rule = {"method": method, "path": path, "status": status}
        if isinstance(body, bytes):
            rule["body_b64"] = base64.b64encode(body).decode()
        elif isinstance(body, str):
            rule["body"] = body
        else:
            rule["body"] = json.dumps(body)
        if headers is not None:
            rule["headers"] = [list(item) for item in
                               (headers.items() if isinstance(headers, dict) else headers)]
        if raw is not None:
            rule["raw_b64"] = base64.b64encode(raw).decode()
        for key, value in (("delay", delay), ("fault", fault), ("times", times)):
            if value is not None:
                rule[key] = value
        self._control("POST", "/rules", rule)

    def clear_rules(self):
        self._control("DELETE", "/rules")

    def requests(self):
        """Every request received since the last reset or clear, oldest first."""
        records = self._control("GET", "/requests")["requests"]
        return [RecordedRequest(
            seq=r["seq"], connection=r["connection"], sni=r["sni"], method=r["method"],
            target=r["target"], path=r["path"], query=r["query"], version=r["version"],
            headers=[tuple(h) for h in r["headers"]], body=base64.b64decode(r["body_b64"]))
            for r in records]

    def clear_requests(self):
        self._control("DELETE", "/requests")

    def add_index(self, name, dimension=8, *, state=None, **fields):
        """Puts an index in place without a request; `state` None follows ready_after."""
        database = {"name": name, "dimension": dimension, "metric": "cosine", "pods": 1,
                    "replicas": 1, "shards": 1, "pod_type": "p1.x1", **fields}
        self._control("POST", "/indexes", {"database": database, "state": state})

    def add_collection(self, name, **fields):
        """Puts a collection description in place, e.g. size=..., status=..., dimension=..."""
        self._control("POST", "/collections", {"name": name, **fields})

    def state(self):
        """{"indexes": {name: {"database", "state"}}, "collections": {...}, "config": {...}}"""
        return self._control("GET", "/state")


class VectorServiceFake:
    """The data-plane fake of one index (`fakes/vector_service_fake.py`) on its production host
    name, port 443, with a trusted certificate; an in-memory index unless scripted."""

    def __init__(self, sandbox, index, *, project=PROJECT, region=DEFAULT_REGION, metric="cosine",
                 dimension=3, trusted=True, cert_names=None, cert=None, address=None,
                 max_connection_age_ms=None, max_concurrent_streams=None):
        self.host = sandbox.index_host(index, project, region)
        argv = ["{python}", "{fakes}/vector_service_fake.py", "--address", "{address}", "--port",
                "{port}", "--cert", "{cert}", "--key", "{key}", "--control-port", CONTROL_PORT,
                "--metric", metric, "--dimension", dimension]
        if max_connection_age_ms is not None:
            argv += ["--max-connection-age-ms", max_connection_age_ms]
        if max_concurrent_streams is not None:
            argv += ["--max-concurrent-streams", max_concurrent_streams]
        self.process = start_fake(
            sandbox, f"vector-service-{index}", argv, hosts=[self.host],
            extra_ports=[CONTROL_PORT], cert_names=cert_names, trusted=trusted, address=address,
            cert=cert)
        self.address = self.process.address

    def stop(self):
        self.process.stop()

    def kill(self):
        """Ends the server at once, as a crash would: its connections break unannounced."""
        self.process.kill()

    def log_text(self):
        return self.process.log_text()

    def _control(self, method, path, payload=None):
        connection = http.client.HTTPConnection(self.address, CONTROL_PORT, timeout=10)
        try:
            body = None if payload is None else json.dumps(payload)
            connection.request(method, path, body, {"Content-Type": "application/json"})
            result = json.loads(connection.getresponse().read())
        finally:
            connection.close()
        if "error" in result:
            raise RuntimeError(f"vector service fake refused {method} {path}: {result}")
        return result

    def requests(self, method=None):
        """Recorded calls, oldest first: dicts with "method" ("/VectorService/Query"),
        "metadata" ([[key, value]]), "request" (protobuf JSON form; None when the protobuf
        library cannot decode it, as a Struct nested past its limit) and "raw_hex", and
        "cancelled": True when the client cancelled it during its rule's delay; `method`
        ("Query") keeps only that method's."""
        records = self._control("GET", "/requests")["requests"]
        if method is not None:
            records = [r for r in records if r["method"] == f"/VectorService/{method}"]
        return records

    def clear_requests(self):
        self._control("DELETE", "/requests")

    def script(self, method, *, code=None, message="", details=None, trailing_metadata=(),
               initial_metadata=(), reply=None, delay=None, times=1):
        """The next `times` calls of `method` ("Upsert") answer with status `code` (an int)
        and `message`, or with the serialised `reply` (bytes or a message), after `delay`."""
        rule = {"method": method, "message": message, "times": times,
                "trailing_metadata": [list(kv) for kv in trailing_metadata],
                "initial_metadata": [list(kv) for kv in initial_metadata]}
        if code is not None:
            rule["code"] = code
        if details is not None:
            rule["details_hex"] = details.hex()
        if reply is not None:
            rule["reply_hex"] = (reply if isinstance(reply, bytes)
                                 else reply.SerializeToString()).hex()
        if delay is not None:
            rule["delay"] = delay
        self._control("POST", "/script", rule)

    def reset(self):
        self._control("POST", "/reset")

    def state(self):
        return self._control("GET", "/state")["namespaces"]
