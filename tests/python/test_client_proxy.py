"""Controller requests through a CONNECT proxy: HTTPS_PROXY (else https_proxy) carries them,
NO_PROXY (else no_proxy) names hosts that bypass it, and a proxy that fails is a connection
failure."""
import json

import pytest

import harness
import larkspan
from client_support import connection_error_pattern

PROXY_PORT = 3128
PROXY_VARIABLES = ("HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy", "HTTP_PROXY",
                   "http_proxy", "ALL_PROXY", "all_proxy")


@pytest.fixture
def env(monkeypatch):
    for name in PROXY_VARIABLES:
        monkeypatch.delenv(name, raising=False)
    return monkeypatch


def start_proxy(start_fake, *extra):
    fake = start_fake("proxy", ["{python}", "{fakes}/connect_proxy.py", "--address", "{address}",
                                "--port", "{port}", *extra], port=PROXY_PORT)
    fake.url = f"http://{fake.address}:{PROXY_PORT}"
    return fake


def tunnels(proxy):
    return [json.loads(line) for line in proxy.log_text().splitlines() if line.startswith("{")]


@pytest.fixture
def proxy(start_fake):
    return start_proxy(start_fake)


def test_https_proxy_carries_the_lookup_and_the_operations(controller, proxy, env):
    env.setenv("HTTPS_PROXY", proxy.url)
    client = larkspan.Client(harness.API_KEY)
    assert client.list_indexes() == []
    (tunnel,) = tunnels(proxy)  # one tunnel, reused by both requests
    assert (tunnel["method"], tunnel["target"]) == ("CONNECT", f"{controller.host}:443")
    assert [r.path for r in controller.requests()] == ["/actions/whoami", "/databases"]
    # TLS runs end to end through the tunnel, with the controller's own name.
    assert controller.requests()[0].sni == controller.host


def test_lower_case_https_proxy_and_the_upper_case_one_first(controller, proxy, env,
                                                              sandbox):
    env.setenv("https_proxy", proxy.url)
    larkspan.Client(harness.API_KEY)
    assert len(tunnels(proxy)) == 1
    # Both set: the upper-case one wins; the lower-case one names an address without a proxy.
    env.setenv("https_proxy", f"http://{sandbox.allocate_address()}:{PROXY_PORT}")
    env.setenv("HTTPS_PROXY", proxy.url)
    larkspan.Client(harness.API_KEY)
    assert len(tunnels(proxy)) == 2


@pytest.mark.parametrize("no_proxy", ["{host}", ".larkspan.io", "larkspan.io", "*",
                                      "other.example,{host}"])
def test_no_proxy_bypasses_the_proxy(controller, proxy, env, no_proxy):
    env.setenv("HTTPS_PROXY", proxy.url)
    env.setenv("NO_PROXY", no_proxy.format(host=controller.host))
    client = larkspan.Client(harness.API_KEY)
    client.list_collections()
    assert tunnels(proxy) == []
    assert len(controller.requests()) == 2


def test_lower_case_no_proxy_and_the_upper_case_one_first(controller, proxy, env):
    env.setenv("HTTPS_PROXY", proxy.url)
    env.setenv("no_proxy", controller.host)
    larkspan.Client(harness.API_KEY)
    assert tunnels(proxy) == []
    env.setenv("NO_PROXY", "other.example")
    larkspan.Client(harness.API_KEY)
    assert len(tunnels(proxy)) == 1


def test_proxy_variables_of_other_schemes_do_not_apply(controller, env, sandbox):
    dead = f"http://{sandbox.allocate_address()}:{PROXY_PORT}"
    for name in ("HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"):
        env.setenv(name, dead)
    client = larkspan.Client(harness.API_KEY)
    assert client.list_indexes() == []


def test_settings_are_taken_when_the_client_is_made(controller, proxy, env):
    client = larkspan.Client(harness.API_KEY)
    env.setenv("HTTPS_PROXY", proxy.url)
    client.list_indexes()
    assert tunnels(proxy) == []


def test_a_proxy_that_refuses_the_tunnel(controller, start_fake, env):
    refusing = start_proxy(start_fake, "--refuse")
    env.setenv("HTTPS_PROXY", refusing.url)
    with pytest.raises(ConnectionError) as info:
        larkspan.Client(harness.API_KEY)
    assert connection_error_pattern(harness.DEFAULT_REGION).match(str(info.value))
    client = larkspan.Client(harness.API_KEY, project_id="p")
    with pytest.raises(ConnectionError) as info:
        client.describe_index("idx")
    assert connection_error_pattern(harness.DEFAULT_REGION).match(str(info.value))
    assert len(tunnels(refusing)) == 2
    assert controller.requests() == []


def test_a_proxy_that_is_not_there(controller, env, sandbox):
    env.setenv("HTTPS_PROXY", f"http://{sandbox.allocate_address()}:{PROXY_PORT}")
    with pytest.raises(ConnectionError) as info:
        larkspan.Client(harness.API_KEY)
    assert connection_error_pattern(harness.DEFAULT_REGION).match(str(info.value))
    client = larkspan.Client(harness.API_KEY, project_id="p")
    with pytest.raises(ConnectionError):
        client.create_collection("c", "i")
    assert controller.requests() == []
