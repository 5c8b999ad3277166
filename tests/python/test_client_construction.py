"""Client construction: settings from arguments and environment, the project lookup and its
failures, the repr, argument errors, the class object and the runtime's lifetime."""
import os
import weakref

import pytest

import harness
import larkspan
from client_support import (KEY_MISSING, LOOKUP_FAILED, REGION_EMPTY, connection_error_pattern,
                            thread_count, thread_count_once_joined)


@pytest.fixture
def clean_env(monkeypatch):
    monkeypatch.delenv("LARKSPAN_API_KEY", raising=False)
    monkeypatch.delenv("LARKSPAN_REGION", raising=False)
    return monkeypatch


# Construction without a request ------------------------------------------------------------

def test_all_arguments_given_reads_no_environment_and_sends_nothing(controller, clean_env):
    clean_env.setenv("LARKSPAN_API_KEY", "env-key")
    clean_env.setenv("LARKSPAN_REGION", "")  # would be refused if it were read
    for key, project in [("k-1", "p"), ("", "p"), ("k", ""), ("", "")]:
        client = larkspan.Client(key, "eu-west1-gcp", project)
        assert repr(client).endswith(f"\n  region: eu-west1-gcp\n  project_id: {project}")
    assert controller.requests() == []


def test_empty_key_needs_a_project_id(controller, clean_env):
    with pytest.raises(ValueError) as info:
        larkspan.Client("", harness.DEFAULT_REGION)
    assert str(info.value) == "`Api key empty or not provided`"
    assert controller.requests() == []


@pytest.mark.parametrize("region", [None, "", "us-west1-gcp"])
def test_missing_key_is_reported_first(controller, clean_env, region):
    with pytest.raises(ValueError) as info:
        larkspan.Client(None, region, "p")
    assert str(info.value) == KEY_MISSING
    assert info.value.args == (KEY_MISSING,)


def test_empty_region_from_argument_or_environment(clean_env):
    with pytest.raises(ValueError) as info:
        larkspan.Client("k", "", "p")
    assert str(info.value) == REGION_EMPTY
    clean_env.setenv("LARKSPAN_REGION", "")
    with pytest.raises(ValueError) as info:
        larkspan.Client("k", None, "p")
    assert str(info.value) == REGION_EMPTY


def test_settings_from_environment(controller, larkspan_env):
    client = larkspan.Client()
    assert repr(client) == (f"Client:\n  API key: ****************-key\n  region: "
                            f"{harness.DEFAULT_REGION}\n  project_id: {harness.PROJECT}")
    (request,) = controller.requests()
    assert request.header("Api-Key") == harness.API_KEY


def test_region_from_environment_names_the_controller(start_controller, clean_env):
    other = start_controller("eu-west1-gcp")
    other.configure(project_name="eu-project")
    clean_env.setenv("LARKSPAN_API_KEY", "k")
    clean_env.setenv("LARKSPAN_REGION", "eu-west1-gcp")
    client = larkspan.Client()
    assert repr(client).endswith("region: eu-west1-gcp\n  project_id: eu-project")
    (request,) = other.requests()
    assert request.sni == other.host


def test_environment_values_that_are_not_utf8_count_as_unset(controller, clean_env):
    clean_env.setitem(os.environb, b"LARKSPAN_REGION", b"eu-\xff")
    clean_env.setitem(os.environb, b"LARKSPAN_API_KEY", b"k-\xed\xa0\x80")  # a surrogate
    with pytest.raises(ValueError) as info:
        larkspan.Client()
    assert str(info.value) == KEY_MISSING
    client = larkspan.Client("k")
    assert f"region: {harness.DEFAULT_REGION}\n" in repr(client)
    assert len(controller.requests()) == 1  # the default region's controller was asked


def test_environment_values_in_utf8_are_taken_whole(controller, clean_env):
    clean_env.setitem(os.environb, b"LARKSPAN_API_KEY", "schl\u00fcssel-\u00e9".encode())
    client = larkspan.Client(project_id="p")
    assert "API key: ****************-\u00e9\n" in repr(client)


# The project lookup -------------------------------------------------------------------------

def test_lookup_request(controller):
    client = larkspan.Client("the-key")
    assert repr(client).endswith(f"project_id: {harness.PROJECT}")
    (request,) = controller.requests()
    assert (request.method, request.target, request.body) == ("GET", "/actions/whoami", b"")
    assert request.header_values("Api-Key") == ["the-key"]
    assert request.header("User-Agent") is None
    assert request.sni == controller.host


@pytest.mark.parametrize("status,body,project", [
    (200, {"project_name": "p1", "user_label": "l", "user_name": "u"}, "p1"),
    (500, {"user_name": "u", "project_name": "p2", "user_label": "l"}, "p2"),
    (404, '\n {"project_name":"p3","user_label":"l","user_name":"u"} \t', "p3"),
    (200, ["first", "l", "u"], "first"),
    (200, {"project_name": "", "user_label": "", "user_name": ""}, ""),
    (200, {"project_name": "p\u00e9", "user_label": "l", "user_name": "u", "extra": [1, {}],
           "nothing": None, "Project_Name": 5}, "p\u00e9"),
    (200, '{"project_\\u006eame": "escaped", "user_label": "l", "user_name": "u"}', "escaped"),
])
def test_lookup_answers_that_are_accepted(controller, status, body, project):
    controller.script("GET", "/actions/whoami", status, body)
    client = larkspan.Client("k")
    assert repr(client).endswith(f"\n  project_id: {project}")


@pytest.mark.parametrize("status,body", [
    (401, {"error": "Invalid API key"}),
    (401, "Invalid API key"),
    (200, {"project_name": None, "user_label": "l", "user_name": "u"}),
    (200, {"project_name": "p", "project_name ": "x", "user_label": "l"}),
    (200, '{"project_name":"p","project_name":"p","user_label":"l","user_name":"u"}'),
    (200, '{"project_name":"p","user_label":"l","user_name":"u"} x'),
    (200, {"project_name": 1, "user_label": "l", "user_name": "u"}),
    (200, ["p", "l"]),
    (200, ["p", "l", "u", "x"]),
    (200, ["p", "l", None]),
    (200, '"p"'),
    (200, ""),
])
def test_lookup_answers_that_are_refused(controller, status, body):
    controller.script("GET", "/actions/whoami", status, body)
    with pytest.raises(RuntimeError) as info:
        larkspan.Client("k")
    assert str(info.value) == LOOKUP_FAILED
    assert type(info.value) is RuntimeError


def test_lookup_refused_by_the_fakes_key_check(controller):
    controller.configure(api_key="right")
    with pytest.raises(RuntimeError) as info:
        larkspan.Client("wrong")
    assert str(info.value) == LOOKUP_FAILED
    assert repr(larkspan.Client("right")).endswith(f"project_id: {harness.PROJECT}")


@pytest.mark.parametrize("fault", ["close", "truncate"])
def test_lookup_broken_after_connecting_is_not_a_connection_error(controller, fault):
    controller.script("GET", "/actions/whoami", body='{"project_name": "p", "user_label": "l", '
                      '"user_name": "u"}', fault=fault)
    with pytest.raises(RuntimeError) as info:
        larkspan.Client("k")
    assert str(info.value) == LOOKUP_FAILED


def test_lookup_that_cannot_be_sent(controller):
    for key, region in [("k", "bad region"), ("k\nx", harness.DEFAULT_REGION),
                        ("k\x7f", harness.DEFAULT_REGION)]:
        with pytest.raises(RuntimeError) as info:
            larkspan.Client(key, region)
        assert str(info.value) == LOOKUP_FAILED
    # Given a project id, the same settings make a client: nothing is checked.
    assert "region: bad region\n" in repr(larkspan.Client("k", "bad region", "p"))
    assert controller.requests() == []


def test_lookup_connection_failures(sandbox, start_controller):
    region = "nowhere-1"  # no such host
    with pytest.raises(ConnectionError) as info:
        larkspan.Client("k", region)
    assert connection_error_pattern(region).match(str(info.value)), str(info.value)

    region = "closed-1"  # the name resolves; nothing listens
    sandbox.add_host(sandbox.controller_host(region))
    with pytest.raises(ConnectionError) as info:
        larkspan.Client("k", region)
    assert connection_error_pattern(region).match(str(info.value)), str(info.value)

    untrusted = start_controller("untrusted-1", trusted=False)
    with pytest.raises(ConnectionError) as info:
        larkspan.Client("k", "untrusted-1")
    assert connection_error_pattern("untrusted-1").match(str(info.value)), str(info.value)
    assert untrusted.requests() == []

    wrong_name = start_controller("wrong-name-1", cert_names=["controller.elsewhere.example"])
    with pytest.raises(ConnectionError):
        larkspan.Client("k", "wrong-name-1")
    assert wrong_name.requests() == []


# The repr -----------------------------------------------------------------------------------

@pytest.mark.parametrize("key,tail", [
    ("abc-def-ghi", "ghi"),
    ("nodash", "nodash"),
    ("ends-", ""),
    ("", ""),
    ("-", ""),
    ("x-\u00e9t\u00e9", "\u00e9t\u00e9"),
])
def test_repr_masks_the_key(key, tail):
    client = larkspan.Client(key, "eu-west1-gcp", "proj-1")
    expected = (f"Client:\n  API key: ****************-{tail}\n  region: eu-west1-gcp\n"
                "  project_id: proj-1")
    assert repr(client) == expected
    assert str(client) == expected


# Arguments ----------------------------------------------------------------------------------

def test_arguments_by_position_and_keyword_and_str_subclasses(controller):
    class Text(str):
        pass

    client = larkspan.Client(project_id="p", region=Text("r-1"), api_key=Text("a-b"))
    assert repr(client) == "Client:\n  API key: ****************-b\n  region: r-1\n  project_id: p"
    assert repr(larkspan.Client("a", "r", "p")).endswith("region: r\n  project_id: p")
    assert controller.requests() == []


@pytest.mark.parametrize("args,kwargs,text", [
    ((1,), {}, "argument 'api_key': 'int' object cannot be converted to 'str'"),
    (("k", b"r"), {}, "argument 'region': 'bytes' object cannot be converted to 'str'"),
    (("k", "r"), {"project_id": 5}, "argument 'project_id': 'int' object cannot be converted to "
                                    "'str'"),
    (("k", "r", "p", "x"), {}, "Client() takes from 0 to 3 positional arguments but 4 were "
                               "given"),
    ((), {"apikey": "k"}, "Client() got an unexpected keyword argument 'apikey'"),
    (("k",), {"api_key": "k"}, "Client() got multiple values for argument 'api_key'"),
])
def test_argument_errors_come_before_anything_is_built(controller, args, kwargs, text):
    before = thread_count()
    with pytest.raises(TypeError) as info:
        larkspan.Client(*args, **kwargs)
    assert str(info.value) == text
    assert thread_count() == before
    assert controller.requests() == []


def test_first_bad_argument_is_named():
    with pytest.raises(TypeError, match="argument 'api_key'"):
        larkspan.Client(1, 2, 3)


# The runtime's lifetime ---------------------------------------------------------------------

def test_freeing_a_client_ends_its_runtime_threads(controller):
    before = thread_count()
    client = larkspan.Client(harness.API_KEY)
    assert thread_count() > before  # the runtime's workers
    client.list_indexes()
    del client
    assert thread_count_once_joined(before) == before


@pytest.mark.parametrize("make", [
    lambda: larkspan.Client(None, None, "p"),
    lambda: larkspan.Client("", "r"),
    lambda: larkspan.Client("k", "nowhere-2"),
    lambda: larkspan.Client("k", "bad region"),
])
def test_failed_construction_leaves_no_runtime_thread(controller, clean_env, make):
    before = thread_count()
    with pytest.raises(Exception):
        make()
    assert thread_count() == before


def test_many_clients_come_and_go(controller):
    before = thread_count()
    clients = [larkspan.Client("k", "r", "p") for _ in range(5)]
    assert thread_count() > before
    clients.clear()
    assert thread_count_once_joined(before) == before


# The class ----------------------------------------------------------------------------------

METHODS = ["create_index", "delete_index", "list_indexes", "describe_index", "scale_index",
           "create_collection", "describe_collection", "list_collections", "delete_collection"]


def test_class_object():
    cls = larkspan.Client
    assert larkspan.__all__[0] == "Client"
    assert (cls.__name__, cls.__qualname__, cls.__module__) == ("Client", "Client", "builtins")
    assert cls.__bases__ == (object,)
    assert cls.__doc__ == ""
    assert cls.__text_signature__ == "(api_key=None, region=None, project_id=None)"
    assert not [name for name, value in vars(cls).items()
                if type(value).__name__ == "getset_descriptor"]
    methods = [name for name, value in vars(cls).items()
               if type(value).__name__ == "method_descriptor"]
    assert [name for name in methods if name in METHODS] == METHODS
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_instances_take_no_attributes_and_no_weak_references():
    client = larkspan.Client("k", "r", "p")
    with pytest.raises(AttributeError):
        client.region = "x"
    with pytest.raises(TypeError):
        weakref.ref(client)
    assert client == client and client != larkspan.Client("k", "r", "p")
    assert hash(client) == hash(client)


@pytest.mark.parametrize("name", METHODS + ["__repr__"])
def test_methods_check_their_receiver(name):
    with pytest.raises(TypeError):
        getattr(larkspan.Client, name)(object())
