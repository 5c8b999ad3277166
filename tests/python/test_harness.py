"""The sandbox and the controller fake, checked with Python's own HTTPS client on the real names."""
import http.client
import json
import socket
import ssl
import urllib.error
import urllib.request

import pytest

import harness


def call(url, method="GET", body=None, key=harness.API_KEY, headers=None):
    """One request through urllib with the system trust store; returns (status, headers, body)."""
    request = urllib.request.Request(url, method=method, data=body, headers=headers or {})
    if key is not None:
        request.add_header("Api-Key", key)
    try:
        with urllib.request.urlopen(request, timeout=30) as response:
            return response.status, response.headers, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, error.read()


def call_json(url, method="GET", payload=None):
    body = None if payload is None else json.dumps(payload).encode()
    status, _, data = call(url, method, body, headers={"Content-Type": "application/json"})
    return status, (json.loads(data) if data and data[:1] in b"[{" else data.decode())


def test_production_name_resolves_to_the_fake_and_its_certificate_is_trusted(controller):
    assert socket.gethostbyname(controller.host) == controller.address
    status, headers, body = call(f"{controller.url}/actions/whoami?x=1")
    assert status == 200
    assert headers["Content-Type"] == "application/json"
    assert json.loads(body) == {"project_name": harness.PROJECT, "user_label": "test-label",
                                "user_name": "test-user"}
    (request,) = controller.requests()
    assert (request.method, request.path, request.query, request.target) == (
        "GET", "/actions/whoami", "x=1", "/actions/whoami?x=1")
    assert request.sni == controller.host
    assert request.header("api-key") == harness.API_KEY
    assert request.header_values("Host") == [controller.host]


def test_only_loopback_and_the_test_ca_are_there(sandbox):
    assert [name for _, name in socket.if_nameindex()] == ["lo"]
    assert open("/etc/resolv.conf").read().startswith("nameserver 127.0.0.1\n")
    stats = ssl.create_default_context().cert_store_stats()
    assert stats["x509_ca"] == 1


@pytest.mark.parametrize("cert", ["untrusted", "wrong_name"])
def test_client_rejects_a_certificate_it_should_not_trust(sandbox, start_controller, cert):
    options = {"trusted": False} if cert == "untrusted" else {"cert_names": ["other.example"]}
    fake = start_controller("eu-west1-gcp", **options)
    with pytest.raises(urllib.error.URLError) as info:
        call(f"{fake.url}/actions/whoami")
    assert isinstance(info.value.reason, ssl.SSLCertVerificationError)
    assert fake.requests() == []
    if cert == "untrusted":  # it is the CA of untrusted_ca_file that signed it
        context = ssl.create_default_context(cafile=sandbox.untrusted_ca_file)
        request = urllib.request.Request(f"{fake.url}/actions/whoami", headers={"Api-Key": "k"})
        assert urllib.request.urlopen(request, context=context, timeout=30).status == 200


def test_added_host_resolves_at_once_and_a_closed_port_refuses(sandbox):
    name = sandbox.index_host("films")
    address = sandbox.add_host(name)
    assert socket.gethostbyname(name) == address
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection((name, 443), timeout=10)
    sandbox.remove_host(name)
    with pytest.raises(socket.gaierror):
        socket.gethostbyname(name)


def test_unknown_name_is_asked_of_loopback_only_and_fails(sandbox):
    with pytest.raises(socket.gaierror):
        socket.getaddrinfo("nowhere.larkspan.io", 443)  # nothing listens on 127.0.0.1:53

    with harness.LoopbackResolver() as resolver:
        with pytest.raises(urllib.error.URLError) as info:
            call("https://nowhere.larkspan.io/actions/whoami")
        assert isinstance(info.value.reason, socket.gaierror)
    # The resolver may try the machine's search domain after the name itself.
    assert resolver.names and resolver.names[0] == "nowhere.larkspan.io"
    assert all(name.startswith("nowhere.larkspan.io") for name in resolver.names)


def test_scripted_replies_come_first_and_run_out(controller):
    controller.script("GET", "/databases", 503, "busy", headers={"Content-Type": "text/plain",
                                                                 "Retry-After": "1"}, times=1)
    controller.script(None, "/collections/x", 200, b"\xff\xfe", headers=[])
    status, headers, body = call(f"{controller.url}/databases")
    assert (status, headers["Retry-After"], body) == (503, "1", b"busy")
    assert call(f"{controller.url}/databases")[::2] == (200, b"[]")
    status, headers, body = call(f"{controller.url}/collections/x", "DELETE")
    assert (status, headers["Content-Type"], body) == (200, None, b"\xff\xfe")
    controller.clear_rules()
    assert call(f"{controller.url}/collections/x", "DELETE")[0] == 404
    assert [r.method for r in controller.requests()] == ["GET", "GET", "DELETE", "DELETE"]


@pytest.mark.parametrize("knobs,error", [
    ({"fault": "close"}, http.client.RemoteDisconnected),
    ({"fault": "truncate", "body": "0123456789"}, http.client.IncompleteRead),
    ({"raw": b"HTTP/1.1 499\r\nContent-Length: 2\r\n\r\nok"}, None),
    ({"delay": 0.2, "status": 201}, None),
])
def test_fault_knobs(controller, knobs, error):
    controller.script("GET", "/databases", **knobs)
    if error is not None:
        with pytest.raises(error):
            call(f"{controller.url}/databases")
    else:
        status, _, body = call(f"{controller.url}/databases")
        assert (status, body) == ((499, b"ok") if "raw" in knobs else (201, b""))
    assert [r.path for r in controller.requests()] == ["/databases"]


def test_requests_on_one_connection_share_its_number(controller):
    context = ssl.create_default_context()
    connection = http.client.HTTPSConnection(controller.host, 443, context=context)
    for body in (b'{"a":1}', b""):
        connection.request("POST", "/collections", body, {"Api-Key": "k"})
        connection.getresponse().read()
    connection.close()
    call(f"{controller.url}/collections")
    first, second, third = controller.requests()
    assert first.connection == second.connection != third.connection
    assert (first.body, second.body, first.header("Content-Length")) == (b'{"a":1}', b"", "7")


def test_index_lifecycle(controller):
    controller.configure(ready_after=2, gone_after=1)
    base = f"{controller.url}/databases"
    create = {"name": "a b/c", "dimension": 8, "metadata_config": {"indexed": ["genre"]}}
    assert call_json(base, "POST", create) == (201, "")
    assert call_json(base, "POST", create)[0] == 409
    expected = {"name": "a b/c", "dimension": 8, "metric": "cosine", "pods": 1, "replicas": 1,
                "shards": 1, "pod_type": "p1.x1", "metadata_config": {"indexed": ["genre"]}}
    states = [call_json(f"{base}/a+b%2Fc")[1] for _ in range(3)]
    assert [s["database"] for s in states] == [expected] * 3
    assert [s["status"] for s in states] == [{"ready": False, "state": "Initializing"}] * 2 + [
        {"ready": True, "state": "Ready"}]

    assert call_json(f"{base}/a+b%2Fc", "PATCH", {"replicas": 3, "pod_type": "p2.x1"}) == (202, "")
    assert controller.state()["indexes"]["a b/c"]["database"]["replicas"] == 3
    assert call_json(f"{base}/a+b%2Fc", "DELETE") == (202, "")
    assert call_json(base) == (200, ["a b/c"])  # still terminating in this one list
    assert call_json(base) == (200, [])
    assert call_json(f"{base}/a+b%2Fc")[0] == 404


@pytest.mark.parametrize("body", [
    {"dimension": 8}, {"name": "x"}, {"name": "x", "dimension": 0},
    {"name": "x", "dimension": True}, {"name": "x", "dimension": 8, "metric": "hamming"},
    {"name": "x", "dimension": 8, "source_collection": "missing"}, ["x", 8],
])
def test_create_index_rejects_bad_bodies(controller, body):
    status, text = call_json(f"{controller.url}/databases", "POST", body)
    assert status == 400 and text.startswith("Bad request: ")
    assert controller.state()["indexes"] == {}


def test_collections_and_seeded_records(controller):
    controller.add_index("films", dimension=4, state="ScalingUp")
    base = f"{controller.url}/collections"
    assert call_json(base, "POST", {"name": "snap", "source": "nope"})[0] == 400
    assert call_json(base, "POST", {"name": "snap", "source": "films"}) == (201, "")
    assert call_json(base) == (200, ["snap"])
    assert call_json(f"{base}/snap") == (200, {"name": "snap", "size": 0, "status": "Ready",
                                               "dimension": 4, "vector_count": 0})
    assert call_json(f"{base}/snap", "DELETE") == (202, "")
    assert call_json(f"{base}/snap")[0] == 404
    controller.add_collection("odd", size="big")
    assert call_json(f"{base}/odd") == (200, {"name": "odd", "size": "big"})
    assert call_json(f"{controller.url}/databases/films")[1]["status"]["state"] == "ScalingUp"


def test_api_key_is_required_and_checked_when_configured(controller):
    assert call(f"{controller.url}/databases", key=None)[0] == 401
    assert call(f"{controller.url}/databases", key="")[0] == 200
    controller.configure(api_key="right", project_name="p2")
    assert call(f"{controller.url}/actions/whoami", key="wrong")[::2] == (401, b"Invalid API key")
    assert json.loads(call(f"{controller.url}/actions/whoami", key="right")[2])[
        "project_name"] == "p2"
    with pytest.raises(RuntimeError, match="unknown settings"):
        controller.configure(readyafter=1)


def test_further_fakes_start_on_their_own_address_and_stop(sandbox, start_fake):
    host = sandbox.index_host("films")
    fake = start_fake("extra", ["{python}", "{fakes}/controller_fake.py", "--address",
                                "{address}", "--port", "{port}", "--cert", "{cert}", "--key",
                                "{key}", "--control-port", "7001"],
                      hosts=[host], extra_ports=[7001])
    assert socket.gethostbyname(host) == fake.address
    assert call(f"https://{host}/actions/whoami")[0] == 200
    fake.stop()
    assert fake.process.returncode is not None
    with pytest.raises(urllib.error.URLError):
        call(f"https://{host}/actions/whoami")
