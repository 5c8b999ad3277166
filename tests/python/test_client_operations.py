"""The Client's methods against the fake controller: each request byte for byte, the results,
and every failure mapping of the controller calls."""
import re
import threading

import pytest

import harness
import larkspan
from client_support import (USER_AGENT, connection_error_pattern, operation_failed,
                            request_names, unknown_failure_pattern)

# create_index ends by connecting to the new index: fakes serve "idx", "i" and "copy".
pytestmark = pytest.mark.usefixtures("created_index_fakes")


@pytest.fixture
def client(controller):
    made = larkspan.Client(harness.API_KEY)
    controller.clear_requests()
    return made


def only_request(controller):
    (request,) = controller.requests()
    return request


# Requests -----------------------------------------------------------------------------------

BODY_HEADERS = ["Host", "Accept", "User-Agent", "Api-Key", "Content-Type", "Content-Length"]
PLAIN_HEADERS = ["Host", "Accept", "User-Agent", "Api-Key"]

REQUESTS = [
    # (call, method, target, body or None, scripted answer body)
    (lambda c: c.list_indexes(), "GET", "/databases", None, []),
    (lambda c: c.list_collections(), "GET", "/collections", None, []),
    (lambda c: c.describe_index("a b/c"), "GET", "/databases/a+b%2Fc", None,
     {"database": {"name": "a b/c", "dimension": 1}}),
    (lambda c: c.describe_collection("\u00e9"), "GET", "/collections/%C3%A9", None,
     {"name": "\u00e9"}),
    (lambda c: c.delete_index("my-index_1.x*", -1), "DELETE", "/databases/my-index_1.x*", None, ""),
    (lambda c: c.delete_collection(""), "DELETE", "/collections/", None, ""),
    (lambda c: c.scale_index("i", 2), "PATCH", "/databases/i", b'{"replicas":2}', ""),
    (lambda c: c.scale_index("i", pod_type="p1.x1"), "PATCH", "/databases/i",
     b'{"pod_type":"p1.x1"}', ""),
    (lambda c: c.scale_index("i", -1, 'a"\\'), "PATCH", "/databases/i",
     b'{"replicas":-1,"pod_type":"a\\"\\\\"}', ""),
    (lambda c: c.scale_index("i", replicas=0), "PATCH", "/databases/i", b'{"replicas":0}', ""),
    (lambda c: c.scale_index("i", pod_type=""), "PATCH", "/databases/i", b'{"pod_type":""}', ""),
    (lambda c: c.create_collection('n"\\\x01', "\u00e9"), "POST", "/collections",
     b'{"name":"n\\"\\\\\\u0001","source":"\xc3\xa9"}', ""),
    (lambda c: c.create_collection("", ""), "POST", "/collections",
     b'{"name":"","source":""}', ""),
    (lambda c: c.create_index("idx", 8, timeout=-1), "POST", "/databases",
     b'{"name":"idx","dimension":8}', ""),
    (lambda c: c.create_index("idx", True, None, None, None, None, None, None, None, -1), "POST",
     "/databases", b'{"name":"idx","dimension":1}', ""),
    (lambda c: c.create_index("idx", 8, "cosine", -2, 3, 4, "p1.x2",
                              {"indexed": ["b", "a"], "other": ["x"]}, "snap", -1),
     "POST", "/databases",
     b'{"name":"idx","dimension":8,"metric":"cosine","pods":4,"replicas":-2,"shards":3,'
     b'"pod_type":"p1.x2","metadata_config":{"indexed":["b","a"]},"source_collection":"snap"}',
     ""),
    (lambda c: c.create_index("idx", 8, metadata_config={"fields": ["a"]}, timeout=-1), "POST",
     "/databases", b'{"name":"idx","dimension":8,"metadata_config":{}}', ""),
    (lambda c: c.create_index("idx", 8, metadata_config={"indexed": ()}, timeout=-1), "POST",
     "/databases", b'{"name":"idx","dimension":8,"metadata_config":{"indexed":[]}}', ""),
]


@pytest.mark.parametrize("call,method,target,body,answer", REQUESTS)
def test_requests_byte_for_byte(client, controller, call, method, target, body, answer):
    controller.script(method, target, 200, answer)
    call(client)
    request = only_request(controller)
    assert (request.method, request.target, request.version) == (method, target, "HTTP/1.1")
    assert request.body == (body or b"")
    assert request_names(request) == (BODY_HEADERS if body is not None else PLAIN_HEADERS)
    assert request.header("Host") == controller.host
    assert request.header("User-Agent") == USER_AGENT
    assert request.header("Api-Key") == harness.API_KEY
    if body is not None:
        assert request.header("Content-Type") == "application/json"
        assert request.header("Content-Length") == str(len(body))


@pytest.mark.parametrize("call,target", [
    (lambda c: c.describe_index(".."), "/"),
    (lambda c: c.describe_index("."), "/databases/"),
    (lambda c: c.describe_collection(".."), "/"),
    (lambda c: c.describe_collection("."), "/collections/"),
    (lambda c: c.delete_collection(".."), "/"),
    (lambda c: c.describe_index("..%2e"), "/databases/..%252e"),
])
def test_dot_segments_are_resolved(client, controller, call, target):
    controller.script(None, target, 404, "")
    with pytest.raises(larkspan.LarkspanOpError):
        call(client)
    assert only_request(controller).target == target


def test_empty_key_travels_as_an_empty_header(controller):
    client = larkspan.Client("", project_id="p")
    assert client.list_indexes() == []
    request = only_request(controller)
    assert request.header_values("Api-Key") == [""]


@pytest.mark.parametrize("key,region", [("k\nx", harness.DEFAULT_REGION),
                                        ("k\x00", harness.DEFAULT_REGION), ("k", "bad region")])
def test_requests_that_cannot_be_built_fail_before_sending(controller, key, region):
    client = larkspan.Client(key, region, "p")
    for call in (lambda: client.list_indexes(), lambda: client.delete_collection("c"),
                 lambda: client.create_index("i", 1, timeout=-1)):
        with pytest.raises(larkspan.LarkspanOpError) as info:
            call()
        assert unknown_failure_pattern().match(str(info.value)), str(info.value)
    assert controller.requests() == []


def test_connections_are_reused(client, controller):
    client.list_indexes()
    client.list_collections()
    client.list_indexes()
    assert len({r.connection for r in controller.requests()}) == 1


def test_two_threads_share_one_client(client, controller):
    controller.add_index("films", state="Ready")
    failures = []

    def work():
        try:
            for _ in range(10):
                assert client.list_indexes() == ["films"]
                assert client.describe_index("films").name == "films"
        except Exception as error:  # noqa: BLE001 - reported below
            failures.append(error)

    threads = [threading.Thread(target=work) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    assert len(controller.requests()) == 40


# Results ------------------------------------------------------------------------------------

def test_lists_keep_the_controllers_order(client, controller):
    assert client.list_indexes() == []
    controller.script("GET", "/databases", 200, '["b", "a", "b", "", "\\u00e9\\n"]')
    assert client.list_indexes() == ["b", "a", "b", "", "\u00e9\n"]
    controller.script("GET", "/collections", 203, '["z", "y"]', times=1)
    assert client.list_collections() == ["z", "y"]
    controller.script("GET", "/collections", 300, '["chosen"]')
    assert client.list_collections() == ["chosen"]


def test_describe_index_gives_a_db(client, controller):
    controller.add_index("films", dimension=4, state="Ready", metadata_config={"indexed": ["g"]},
                         source_collection="snap", index_type="approximated")
    db = client.describe_index("films")
    assert type(db).__name__ == "Db" and not hasattr(larkspan, "Db")
    assert db.to_dict() == {
        "name": "films", "dimension": 4, "replicas": 1, "shards": 1, "pod_type": "p1.x1",
        "metric": "cosine", "pods": 1, "source_collection": "snap",
        "metadata_config": {"indexed": ["g"]}, "status": "Ready"}


def test_describe_collection_gives_a_collection(client, controller):
    controller.add_collection("snap", size=10, status="Ready", dimension=8, vector_count=99)
    collection = client.describe_collection("snap")
    assert type(collection).__name__ == "Collection"
    assert collection.to_dict() == {"name": "snap", "source": "", "vector_count": None,
                                    "size": 10, "status": "Ready"}


@pytest.mark.parametrize("body,cls,text", [
    ({}, RuntimeError, "`Failed to parse db`"),
    ({"database": None, "status": {"state": "Ready"}}, RuntimeError, "`Failed to parse db`"),
    ({"database": {}}, ValueError, "`Failed to parse db name`"),
    ({"database": {"name": "a"}}, RuntimeError, "`Failed to parse db dimension`"),
    ('{"status": {"state": "x"}, "database": {"name": "a", "dimension": "8"}}', RuntimeError,
     '`{"database":{"dimension":"8","name":"a"},"status":{"state":"x"}}`'),
    ('"a string"', RuntimeError, '`"a string"`'),
    ('{"database": {"name": "a", "dimension": 1.0}}', RuntimeError,
     '`{"database":{"dimension":1.0,"name":"a"}}`'),
])
def test_describe_index_failures(client, controller, body, cls, text):
    controller.script("GET", "/databases/a", 200, body)
    with pytest.raises(Exception) as info:
        client.describe_index("a")
    assert type(info.value) is cls
    assert str(info.value) == text


def test_describe_index_fields_reach_the_db(client, controller):
    controller.script("GET", "/databases/a", 200, {
        "database": {"name": "a", "dimension": 8, "metadata_config": {}},
        "status": {"ready": True}})
    db = client.describe_index("a")
    assert (db.name, db.dimension, db.status, db.metadata_config) == ("a", 8, None,
                                                                      {"indexed": []})


def test_describe_collection_without_a_name(client, controller):
    controller.script("GET", "/collections/c", 200, {"size": 1})
    with pytest.raises(ValueError) as info:
        client.describe_collection("c")
    assert str(info.value) == "`Failed to parse collection name`"


# Failures -----------------------------------------------------------------------------------

ALL_CALLS = [
    # (call, method, path)
    (lambda c: c.create_index("i", 1, timeout=-1), "POST", "/databases"),
    (lambda c: c.delete_index("i", -1), "DELETE", "/databases/i"),
    (lambda c: c.list_indexes(), "GET", "/databases"),
    (lambda c: c.describe_index("i"), "GET", "/databases/i"),
    (lambda c: c.scale_index("i", 1), "PATCH", "/databases/i"),
    (lambda c: c.create_collection("c", "i"), "POST", "/collections"),
    (lambda c: c.describe_collection("c"), "GET", "/collections/c"),
    (lambda c: c.list_collections(), "GET", "/collections"),
    (lambda c: c.delete_collection("c"), "DELETE", "/collections/c"),
]
CALL_IDS = ["create_index", "delete_index", "list_indexes", "describe_index", "scale_index",
            "create_collection", "describe_collection", "list_collections", "delete_collection"]
VALUE_CALLS = [call for call in ALL_CALLS if call[1] == "GET"]
DISCARDED_CALLS = [call for call in ALL_CALLS if call[1] != "GET"]


@pytest.mark.parametrize("call,method,path", ALL_CALLS, ids=CALL_IDS)
@pytest.mark.parametrize("status,body,headers,code,underlying", [
    (404, "no such thing", None, "404 Not Found", "no such thing"),
    (409, "[]", None, "409 Conflict", "[]"),
    (400, "", None, "400 Bad Request", ""),
    (499, '{"b": 1}', None, "499 <unknown status code>", '{"b": 1}'),
    (599, "x", None, "599 <unknown status code>", "x"),
    (500, b"caf\xe9", {"Content-Type": "text/plain; charset=latin1"}, "500 Internal Server Error",
     "caf\u00e9"),
    (503, b"\xff", {"Content-Type": "text/plain"}, "503 Service Unavailable", "\ufffd"),
])
def test_error_statuses(client, controller, call, method, path, status, body, headers, code,
                        underlying):
    controller.script(method, path, status, body, headers=headers)
    with pytest.raises(larkspan.LarkspanOpError) as info:
        call(client)
    assert info.value.args == (operation_failed(code, underlying),)
    assert len(controller.requests()) == 1


@pytest.mark.parametrize("call,method,path", ALL_CALLS, ids=CALL_IDS)
@pytest.mark.parametrize("broken", [
    {"fault": "close"},
    {"fault": "truncate"},
    # Cut off inside the headers: the HTTP library itself reports these as answers.
    {"raw": b"HTTP/1.1 200 OK\r\n"},
    {"raw": b"HTTP/1.1 200 OK\r\nContent-Ty"},
    {"raw": b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"},
], ids=["close", "truncate", "status-line-only", "inside-a-header", "after-an-interim-answer"])
def test_broken_answers(client, controller, call, method, path, broken):
    controller.script(method, path, 200, '["0123456789"]', **broken)
    with pytest.raises(larkspan.LarkspanOpError) as info:
        call(client)
    assert unknown_failure_pattern().match(str(info.value)), str(info.value)


@pytest.mark.parametrize("call,method,path", ALL_CALLS, ids=CALL_IDS)
def test_connection_failures(controller, sandbox, call, method, path):
    for region in ("nowhere-3", "closed-3"):
        if region == "closed-3":
            sandbox.add_host(sandbox.controller_host(region))
        client = larkspan.Client("k", region, "p")
        with pytest.raises(ConnectionError) as info:
            call(client)
        assert connection_error_pattern(region).match(str(info.value)), str(info.value)


@pytest.mark.parametrize("call,method,path", VALUE_CALLS, ids=lambda v: getattr(v, "__name__",
                                                                              str(v)))
@pytest.mark.parametrize("status,body", [(200, ""), (204, ""), (200, "not json"),
                                         (200, "[] []"), (201, "{")])
def test_value_operations_need_json(client, controller, call, method, path, status, body):
    controller.script(method, path, status, body)
    with pytest.raises(larkspan.LarkspanOpError) as info:
        call(client)
    assert info.value.args == ("Failed to parse response contents",)


@pytest.mark.parametrize("call,method,path", VALUE_CALLS)
@pytest.mark.parametrize("body,text", [
    ("null", "null"),
    ('[1, "a"]', '[1,"a"]'),
    ('["a", null]', '["a",null]'),
    ('"\\u0001/\\u007f"', '"\\u0001/\x7f"'),
    ("-0", "-0.0"),
])
def test_value_operations_refuse_other_json(client, controller, call, method, path, body, text):
    controller.script(method, path, 200, body)
    with pytest.raises(RuntimeError) as info:
        call(client)
    assert info.value.args == (f"`{text}`",)


@pytest.mark.parametrize("call", [lambda c: c.list_indexes(), lambda c: c.list_collections()])
def test_listing_an_object_gives_its_sorted_compact_json(client, controller, call):
    controller.script(None, "/databases", 200, '{"names": ["a"], "B": 1.5}')
    controller.script(None, "/collections", 200, '{"names": ["a"], "B": 1.5}')
    with pytest.raises(RuntimeError) as info:
        call(client)
    assert info.value.args == ('`{"B":1.5,"names":["a"]}`',)


def test_unexpected_json_is_written_back_with_sorted_keys(client, controller):
    controller.script("GET", "/databases", 200,
                      '{"b": [1, {"d": null, "c": true}], "a": "x", "a": -2}')
    with pytest.raises(RuntimeError) as info:
        client.list_indexes()
    assert info.value.args == ('`{"a":-2,"b":[1,{"c":true,"d":null}]}`',)


def test_value_operations_with_a_number_beyond_the_float_range(client, controller):
    controller.script("GET", "/databases", 200, "[1e400]")
    with pytest.raises(larkspan.LarkspanOpError) as info:
        client.list_indexes()
    assert str(info.value) == "Failed to parse response contents"


@pytest.mark.parametrize("call,method,path", DISCARDED_CALLS)
@pytest.mark.parametrize("status,body", [(200, ""), (204, ""), (202, "not json"),
                                         (201, '"created"'), (200, '{"any": [1]}'),
                                         (200, "null"), (399, "")])
def test_discarded_answers_mean_success(client, controller, call, method, path, status, body):
    controller.script(method, path, status, body)
    result = call(client)
    # create_index gives the connected Index; the others None.
    assert result is None or type(result).__name__ == "Index"
    assert len(controller.requests()) == 1


@pytest.mark.parametrize("status", [399, 600])
def test_statuses_outside_400_to_599_are_successes(client, controller, status):
    controller.script("GET", "/databases", raw=f"HTTP/1.1 {status} X\r\nContent-Length: 5\r\n"
                                                f"\r\n[\"a\"]".encode())
    assert client.list_indexes() == ["a"]


# Arguments ----------------------------------------------------------------------------------

def test_scale_index_needs_a_setting(client, controller):
    with pytest.raises(ValueError) as info:
        client.scale_index("i")
    assert str(info.value) == "`At least one of replicas or pod_type must be set`"
    with pytest.raises(ValueError):
        client.scale_index("i", None, None)
    assert controller.requests() == []


@pytest.mark.parametrize("call,cls,text", [
    (lambda c: c.create_index("i"), TypeError,
     "Client.create_index() missing 1 required positional argument: 'dimension'"),
    (lambda c: c.create_index("i", 2 ** 31), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda c: c.create_index("i", -2 ** 31 - 1), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda c: c.create_index("i", 2 ** 70), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda c: c.create_index("i", 1.0), TypeError,
     "argument 'dimension': 'float' object cannot be interpreted as an integer"),
    (lambda c: c.create_index(5, 1), TypeError,
     "argument 'name': 'int' object cannot be converted to 'str'"),
    (lambda c: c.create_index("i", 1, metadata_config={"indexed": "genre"}), TypeError,
     "argument 'metadata_config': a str cannot be read as a list"),
    (lambda c: c.create_index("i", 1, metadata_config={"indexed": [1]}), TypeError,
     "argument 'metadata_config': 'int' object cannot be converted to 'str'"),
    (lambda c: c.create_index("i", 1, metadata_config={1: ["a"]}), TypeError,
     "argument 'metadata_config': 'int' object cannot be converted to 'str'"),
    (lambda c: c.create_index("i", 1, metadata_config=[("indexed", ["a"])]), TypeError,
     "argument 'metadata_config': 'list' object cannot be converted to 'dict'"),
    (lambda c: c.create_index("i", 1, timeout="5"), TypeError,
     "argument 'timeout': 'str' object cannot be interpreted as an integer"),
    (lambda c: c.create_index("i", 1, 1, 1), TypeError,
     "argument 'metric': 'int' object cannot be converted to 'str'"),
    (lambda c: c.create_index("i", 1, "m", 1, 1, 1, "p", None, "s", -1, 0), TypeError,
     "Client.create_index() takes from 2 to 10 positional arguments but 11 were given"),
    (lambda c: c.create_index("i", 1, size=3), TypeError,
     "Client.create_index() got an unexpected keyword argument 'size'"),
    (lambda c: c.delete_index("i", timeout=2 ** 40), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda c: c.delete_index(name="i", timeout="x"), TypeError,
     "argument 'timeout': 'str' object cannot be interpreted as an integer"),
    (lambda c: c.scale_index("i", replicas="2"), TypeError,
     "argument 'replicas': 'str' object cannot be interpreted as an integer"),
    (lambda c: c.create_collection("c"), TypeError,
     "Client.create_collection() missing 1 required positional argument: 'source_index'"),
    (lambda c: c.describe_collection(name=None), TypeError,
     "argument 'name': 'NoneType' object cannot be converted to 'str'"),
    (lambda c: c.list_indexes(1), TypeError, None),
    (lambda c: c.list_collections(x=1), TypeError, None),
    (lambda c: c.describe_index(), TypeError,
     "Client.describe_index() missing 1 required positional argument: 'name'"),
])
def test_argument_errors_send_nothing(client, controller, call, cls, text):
    with pytest.raises(BaseException) as info:
        call(client)
    assert type(info.value) is cls
    if text is not None:
        assert str(info.value) == text
    assert controller.requests() == []


def test_integer_arguments_take_index_objects(client, controller):
    class Four:
        def __index__(self):
            return 4

    client.create_index("i", Four(), replicas=True, timeout=-1)
    assert only_request(controller).json() == {"name": "i", "dimension": 4, "replicas": 1}


def test_metadata_config_accepts_dict_subclasses_and_sequences(client, controller):
    class Config(dict):
        pass

    client.create_index("i", 1, metadata_config=Config(indexed=("a", "b")), timeout=-1)
    assert only_request(controller).json()["metadata_config"] == {"indexed": ["a", "b"]}


def test_signatures_and_docstrings():
    cls = larkspan.Client
    signatures = {
        "create_index": "($self, name, dimension, metric=None, replicas=None, shards=None, "
                        "pods=None, pod_type=None, metadata_config=None, source_collection=None)",
        "delete_index": "($self, name, timeout=...)",
        "list_indexes": "($self)",
        "describe_index": "($self, name)",
        "scale_index": "($self, name, replicas=None, pod_type=None)",
        "create_collection": "($self, name, source_index)",
        "describe_collection": "($self, name)",
        "list_collections": "($self)",
        "delete_collection": "($self, name)",
    }
    summaries = {
        "create_index": "Creates a new Larkspan index.",
        "delete_index": "Delete an index.",
        "list_indexes": "List all indexes",
        "describe_index": " Describe an index.",
        "scale_index": "Configure an index.",
        "create_collection": "Create a new collection.",
        "describe_collection": "Describe a collection",
        "list_collections": "List all collections",
        "delete_collection": "Delete a collection",
    }
    for name, signature in signatures.items():
        method = getattr(cls, name)
        assert method.__text_signature__ == signature, name
        assert method.__doc__.splitlines()[0] == summaries[name], name
        assert "http" not in method.__doc__
    describe_body = cls.describe_index.__doc__.splitlines()
    assert all(line.startswith(" ") for line in describe_body if line)
    assert "DB" in cls.describe_index.__doc__
    assert "timeout" in cls.create_index.__doc__


def test_create_index_takes_timeout_as_tenth_positional(client, controller):
    client.create_index("i", 1, None, None, None, None, None, None, None, -1)
    assert [r.method for r in controller.requests()] == ["POST"]
