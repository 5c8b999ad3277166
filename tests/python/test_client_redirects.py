"""Redirects from the controller: followed on its own origin with the key, refused towards any
other origin before anything is sent there."""
import pytest

import harness
import larkspan
from client_support import LOOKUP_FAILED, operation_failed

OTHER_REGION = "eu-west1-gcp"


@pytest.fixture
def other(start_controller):
    """A second controller on another host: where a redirect would take the key."""
    return start_controller(OTHER_REGION)


def refusal(url, location):
    return operation_failed(
        "unknown", f"error sending request for url ({url}): refused to follow a redirect to "
                   f"another origin ({location})")


def cross_origin_targets(controller, other):
    host = controller.host
    return [
        f"{other.url}/databases",         # another host
        f"https://{host}:8443/databases",  # another port
        f"http://{host}/databases",        # another scheme
        f"https://{controller.address}/databases",  # the same server, named by its address
    ]


def test_cross_origin_redirects_are_refused_and_the_key_stays_home(controller, other):
    client = larkspan.Client(harness.API_KEY)
    for location in cross_origin_targets(controller, other):
        for status in (301, 302, 303, 307, 308):
            controller.clear_requests()
            controller.script("GET", "/databases", status, "", headers={"Location": location},
                              times=1)
            with pytest.raises(larkspan.LarkspanOpError) as info:
                client.list_indexes()
            assert str(info.value) == refusal(f"{controller.url}/databases", location), status
            assert len(controller.requests()) == 1
    assert other.requests() == []


def test_every_operation_refuses_a_redirect_to_another_host(controller, other):
    client = larkspan.Client(harness.API_KEY)
    location = f"{other.url}/elsewhere"
    operations = [
        ("POST", "/databases", lambda: client.create_index("idx", 8, timeout=-1)),
        ("PATCH", "/databases/idx", lambda: client.scale_index("idx", 2)),
        ("DELETE", "/collections/c", lambda: client.delete_collection("c")),
        ("GET", "/collections/c", lambda: client.describe_collection("c")),
    ]
    for method, path, call in operations:
        controller.script(method, path, 307, "", headers={"Location": location}, times=1)
        with pytest.raises(larkspan.LarkspanOpError) as info:
            call()
        assert str(info.value) == refusal(f"{controller.url}{path}", location), method
    assert other.requests() == []


def test_the_project_lookup_refuses_a_redirect_to_another_host(controller, other):
    controller.script("GET", "/actions/whoami", 307, "",
                      headers={"Location": f"{other.url}/actions/whoami"})
    with pytest.raises(RuntimeError) as info:
        larkspan.Client(harness.API_KEY)
    assert str(info.value) == LOOKUP_FAILED
    assert other.requests() == []


def test_redirects_on_the_same_origin_are_followed_with_the_key(controller):
    client = larkspan.Client(harness.API_KEY)
    controller.add_collection("snap", size=10, status="Ready")
    controller.clear_requests()
    # Relative and absolute forms; the host's spelling in upper case is the same origin.
    locations = ["/collections", f"{controller.url}/collections",
                 f"https://{controller.host.upper()}:443/collections"]
    for location in locations:
        controller.script("GET", "/databases", 307, "", headers={"Location": location}, times=1)
        assert client.list_indexes() == ["snap"], location
    requests = controller.requests()
    assert [r.path for r in requests] == ["/databases", "/collections"] * len(locations)
    assert all(r.header("Api-Key") == harness.API_KEY for r in requests)


def test_a_same_origin_redirect_keeps_or_changes_the_method_as_http_says(controller):
    client = larkspan.Client(harness.API_KEY)
    controller.clear_requests()
    controller.script("POST", "/collections", 307, "", headers={"Location": "/collections/new"},
                      times=1)
    controller.script("POST", "/collections/new", 201, "", times=1)
    client.create_collection("c", "i")
    controller.script("POST", "/collections", 303, "", headers={"Location": "/collections"},
                      times=1)
    client.create_collection("c", "i")
    controller.script("DELETE", "/collections/c", 308, "", headers={"Location": "/collections/d"},
                      times=1)
    controller.script("DELETE", "/collections/d", 202, "", times=1)
    client.delete_collection("c")
    seen = [(r.method, r.path, r.body) for r in controller.requests()]
    body = b'{"name":"c","source":"i"}'
    assert seen == [("POST", "/collections", body), ("POST", "/collections/new", body),
                    ("POST", "/collections", body), ("GET", "/collections", b""),
                    ("DELETE", "/collections/c", b""), ("DELETE", "/collections/d", b"")]


def test_too_many_redirects(controller):
    client = larkspan.Client(harness.API_KEY)
    controller.clear_requests()
    controller.script("GET", "/databases", 302, "", headers={"Location": "/databases"})
    with pytest.raises(larkspan.LarkspanOpError) as info:
        client.list_indexes()
    assert str(info.value) == operation_failed(
        "unknown", f"error sending request for url ({controller.url}/databases): "
                   "Maximum (10) redirects followed")
    assert len(controller.requests()) == 11
