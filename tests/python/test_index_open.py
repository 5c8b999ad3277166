"""Opening an Index from a Client: eager connection and its failures, the class, repr, a freed
Client."""
import gc

import larkspan
import pytest

import harness
from index_support import connection_error, make_client, status_prefix


def test_index_and_get_index_connect_and_work(index_service_fake):
    fake = index_service_fake("films")
    client = make_client()
    for index in (client.Index("films"), client.Index(name="films"),
                  client.get_index("films"), client.get_index(index_name="films")):
        assert type(index) is larkspan.Index
        assert repr(index) == str(index) == 'Index: "films"'
        assert index.upsert([("a", [1.0, 2.0, 3.0])]).upserted_count == 1
    calls = fake.requests("Upsert")
    assert len(calls) == 4
    assert all(["api-key", harness.API_KEY] in call["metadata"] for call in calls)


def test_connection_is_eager_and_failures_are_connection_errors(sandbox, start_fake,
                                                                 index_service_fake):
    client = make_client()
    sandbox.add_host(sandbox.index_host("refused"))
    index_service_fake("untrusted", trusted=False)
    index_service_fake("wrongname", cert_names=["other.example"])
    # The host name only as the subject's common name: names count in the alternative names.
    index_service_fake("cnonly", cert=sandbox.issue_subject_cert(sandbox.index_host("cnonly")))
    cn_ip = sandbox.issue_subject_cert(sandbox.index_host("cnip"), ["127.0.0.1"])
    index_service_fake("cnip", cert=cn_ip)
    start_fake("h1", ["{python}", "{fakes}/h2_fake.py", "--host", "{address}", "--port",
                      "{port}", "--cert", "{cert}", "--key", "{key}", "--alpn", "http/1.1"],
               hosts=[sandbox.index_host("h1")])
    cases = [
        ("nohost", "transport error"),     # no such host name
        ("refused", "transport error"),    # nothing listens
        ("untrusted", "transport error"),  # a CA the store does not hold
        ("wrongname", "transport error"),  # a certificate for another name
        ("cnonly", "transport error"),     # the name as common name, no alternative names
        ("cnip", "transport error"),       # the name as common name, an address as the only SAN
        ("h1", "transport error"),         # no "h2" in ALPN
        ("bad name", "invalid uri character"),
    ]
    for name, underlying in cases:
        with pytest.raises(ConnectionError) as info:
            client.Index(name)
        assert str(info.value) == connection_error(name, underlying), name
        with pytest.raises(ConnectionError) as info:
            client.get_index(name)
        assert str(info.value) == connection_error(name, underlying), name


def test_bad_api_key_fails_to_connect(index_service_fake):
    fake = index_service_fake("films")
    with pytest.raises(ConnectionError) as info:
        make_client("bad\nkey").Index("films")
    assert str(info.value) == connection_error("films", "failed to parse metadata value")
    assert fake.requests() == []


def test_empty_api_key_sends_no_key(index_service_fake):
    fake = index_service_fake("films")
    client = make_client("")
    client.Index("films").delete_all()
    (call,) = fake.requests()
    assert [key for key, _ in call["metadata"] if key == "api-key"] == []


def test_argument_errors_of_index_and_get_index():
    client = make_client()
    with pytest.raises(TypeError, match="argument 'name'"):
        client.Index(None)
    with pytest.raises(TypeError, match="argument 'index_name'"):
        client.get_index(3)
    with pytest.raises(TypeError):
        client.get_index(name="films")
    with pytest.raises(TypeError):
        client.Index()


def test_class_surface():
    assert larkspan.__all__[-1] == "Index"
    assert larkspan.__all__.index("Index") == larkspan.__all__.index("LarkspanOpError") + 1
    with pytest.raises(TypeError):
        larkspan.Index()
    assert [name for name in vars(larkspan.Client) if not name.startswith("_")][:3] == [
        "Index", "get_index", "create_index"]
    assert larkspan.Client.Index.__text_signature__ == "($self, name)"
    assert larkspan.Client.get_index.__text_signature__ == "($self, index_name)"
    assert larkspan.Client.Index.__doc__.startswith("Index\n")
    assert larkspan.Client.get_index.__doc__.startswith(
        "Get an Index object for interacting with a Larkspan index.")
    signatures = {
        "upsert": "(vectors, namespace='', async_req=False)",  # without $self
        "query": "($self, top_k, values=None, sparse_values=None, namespace='', filter=None, "
                 "include_values=False, include_metadata=False)",
        "query_by_id": "($self, id, top_k, namespace='', filter=None, include_values=False, "
                       "include_metadata=False)",
        "describe_index_stats": "(filter=None)",
        "fetch": "($self, ids, namespace='')",
        "update": "($self, id, values=None, sparse_values=None, set_metadata=None, "
                  "namespace='')",
        "delete": "($self, ids, namespace='')",
        "delete_by_metadata": "($self, filter, namespace='')",
        "delete_all": "($self, namespace='')",
    }
    assert [name for name in vars(larkspan.Index) if not name.startswith("_")] == list(signatures)
    for name, signature in signatures.items():
        method = getattr(larkspan.Index, name)
        assert method.__text_signature__ == signature, name
        assert "Args:" in method.__doc__, name
        assert ("Returns:" in method.__doc__) == (name != "update"), name
    assert larkspan.Index.upsert.__doc__.startswith("Writes vectors into a namespace.")


def test_receiver_must_be_an_index(index_service_fake):
    fake = index_service_fake("films")
    client = make_client()
    client.Index("films")
    for name in ("upsert", "query", "fetch", "delete_all"):
        with pytest.raises(TypeError, match="Index"):
            getattr(larkspan.Index, name)(object(), [])
    assert fake.requests() == []


def test_index_of_a_freed_client_raises(index_service_fake):
    fake = index_service_fake("films")
    client = make_client()
    index = client.Index("films")
    other_client = make_client()
    other = other_client.Index("films")
    del client
    gc.collect()
    calls = [
        lambda: index.query(1, values=[1.0, 2.0, 3.0]),
        lambda: index.query_by_id("a", 1),
        lambda: index.describe_index_stats(),
        lambda: index.fetch(["a"]),
        lambda: index.update("a", values=[1.0]),
        lambda: index.delete(["a"]),
        lambda: index.delete_by_metadata({"a": 1}),
        lambda: index.delete_all(),
        lambda: index.upsert([("a", [1.0])]),
    ]
    for call in calls:
        with pytest.raises(larkspan.LarkspanOpError) as info:
            call()
        assert str(info.value) == (
            "The Client that opened this Index has been freed; keep a reference to the Client "
            "for as long as its Index objects are used")
    assert fake.requests() == []
    # Another Client's Index is untouched.
    other.delete_all()
    assert len(fake.requests()) == 1


def test_two_indexes_of_one_client_are_independent(index_service_fake):
    fake = index_service_fake("films")
    client = make_client()
    first, second = client.Index("films"), client.Index("films")
    first.upsert([("a", [1.0, 0.0, 0.0])])
    del first
    gc.collect()
    assert list(second.fetch(["a"])) == ["a"]
    assert len(fake.requests()) == 2


def test_status_text_reaches_python(index_service_fake):
    fake = index_service_fake("films")
    client = make_client()
    index = client.Index("films")
    fake.script("Fetch", code=5, message="no such thing")
    with pytest.raises(larkspan.LarkspanOpError) as info:
        index.fetch(["a"])
    assert str(info.value).startswith(status_prefix("NotFound", "no such thing"))
    assert index.fetch(["a"]) == {}


def test_create_index_returns_the_connected_index(controller, larkspan_env,
                                                  index_service_fake):
    fake = index_service_fake("fresh")
    client = larkspan.Client()
    index = client.create_index("fresh", 3, timeout=-1)
    assert repr(index) == 'Index: "fresh"'
    index.upsert([("a", [1.0, 2.0, 3.0])])
    assert [call["method"] for call in fake.requests()] == ["/VectorService/Upsert"]
    # Nothing serves "orphan": the connection fails although the index was created.
    with pytest.raises(ConnectionError) as info:
        client.create_index("orphan", 3, timeout=-1)
    assert str(info.value) == connection_error("orphan", "transport error")
    assert "orphan" in controller.state()["indexes"]
