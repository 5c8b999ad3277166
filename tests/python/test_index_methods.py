"""Every Index method against the VectorService fake: the request on the wire (decoded by the
protobuf library), the result, statuses, malformed replies and argument errors."""
import asyncio
import math

import larkspan
import numpy
import pytest
from google.protobuf import json_format

from index_support import TOP_K, status_prefix
from sequences import (INTERRUPTS, PLACES, Iterated, RaisingNumber, assert_raises_itself,
                       raising_numbers)


def last_request(fake, method, pb2):
    raw = bytes.fromhex(fake.requests(method)[-1]["raw_hex"])
    return getattr(pb2, f"{method}Request").FromString(raw)


def test_upsert_sends_every_item_shape_in_order(served, vector_service_pb2):
    fake, index = served
    items = [
        larkspan.Vector("v", [1.0, 2.0, 3.0], larkspan.SparseValues([1, 7], [0.5, 0.25]),
                        {"genre": "drama", "year": 2001}),
        ("t2", [0.1, 0.2, 0.3]),
        ("t3", (4, 5, 6), {"tags": ["a", "b"], "ok": True}),
        {"id": "d", "values": [7.0, 8.0, 9.0],
         "sparse_values": {"indices": [3], "values": [1.5]}, "metadata": {}},
        ("t2", [9.0, 9.0, 9.0]),  # a repeated id is sent as it is
    ]
    response = index.upsert(items, namespace="ns1")
    assert type(response).__name__ == "UpsertResponse" and response.upserted_count == 5
    request = last_request(fake, "Upsert", vector_service_pb2)
    assert request.namespace == "ns1"
    assert [v.id for v in request.vectors] == ["v", "t2", "t3", "d", "t2"]
    first = request.vectors[0]
    assert list(first.values) == [1.0, 2.0, 3.0]
    assert list(first.sparse_values.indices) == [1, 7]
    assert list(first.sparse_values.values) == [0.5, 0.25]
    assert json_format.MessageToDict(first.metadata) == {"genre": "drama", "year": 2001.0}
    assert list(request.vectors[1].values) == [pytest.approx(0.1), pytest.approx(0.2),
                                               pytest.approx(0.3)]
    assert json_format.MessageToDict(request.vectors[2].metadata) == {
        "tags": ["a", "b"], "ok": True}
    assert request.vectors[3].HasField("metadata") and not request.vectors[3].metadata.fields
    assert not request.vectors[1].HasField("sparse_values")
    assert not request.vectors[1].HasField("metadata")


def test_upsert_empty_list_and_count_mismatches(served, vector_service_pb2):
    fake, index = served
    assert index.upsert([]).upserted_count == 0
    assert len(last_request(fake, "Upsert", vector_service_pb2).vectors) == 0
    cases = [(None, 2, 0), (5, 3, 5), (1, 2, 1)]
    for reported, sent, shown in cases:
        reply = vector_service_pb2.UpsertResponse()
        if reported is not None:
            reply.upserted_count = reported
        fake.script("Upsert", reply=reply)
        with pytest.raises(RuntimeError) as info:
            index.upsert([(str(i), [1.0, 1.0, 1.0]) for i in range(sent)])
        assert str(info.value) == (
            f"`Failed to upsert all vectors. Upserted {shown} out of {sent} vectors`")


def test_upsert_item_errors_send_nothing(served):
    fake, index = served
    with pytest.raises(ValueError) as info:
        index.upsert([("a", [1.0]), ("b",)])
    assert str(info.value).startswith("`Error in vector number 1: Found unexpected value: ('b',).")
    with pytest.raises(TypeError, match="argument 'vectors'"):
        index.upsert("ab")
    assert fake.requests() == []


def test_query_request_and_results(served, vector_service_pb2):
    fake, index = served
    index.upsert([("a", [1.0, 0.0, 0.0], {"g": "x"}), ("b", [0.0, 1.0, 0.0], {"g": "y"}),
                  ("c", [1.0, 1.0, 0.0])], namespace="n")
    results = index.query(2, values=[1.0, 0.2, 0.0], namespace="n", include_values=True,
                          include_metadata=True)
    assert [type(r) for r in results] == [larkspan.QueryResult] * 2
    assert [r.id for r in results] == ["a", "c"]
    assert results[0].values == [1.0, 0.0, 0.0] and results[0].metadata == {"g": "x"}
    assert results[1].metadata is None
    assert results[0].score == pytest.approx(1 / math.sqrt(1.04), rel=1e-6)
    request = last_request(fake, "Query", vector_service_pb2)
    assert (request.top_k, request.namespace, request.include_values,
            request.include_metadata) == (2, "n", True, True)
    assert list(request.vector) == [1.0, pytest.approx(0.2), 0.0]
    assert request.id == "" and len(request.queries) == 0
    assert not request.HasField("sparse_vector") and not request.HasField("filter")

    filtered = index.query(5, values=[1.0, 0.0, 0.0], namespace="n", filter={"g": {"$ne": "x"}},
                           sparse_values=larkspan.SparseValues([2], [0.5]))
    assert [r.id for r in filtered] == ["c", "b"] and filtered[0].values is None
    request = last_request(fake, "Query", vector_service_pb2)
    assert json_format.MessageToDict(request.filter) == {"g": {"$ne": "x"}}
    assert list(request.sparse_vector.indices) == [2]

    # None means absent: the same bytes as leaving the argument out.
    index.query(1, values=None, sparse_values=None, filter=None)
    index.query(1)
    raw = [call["raw_hex"] for call in fake.requests("Query")[-2:]]
    assert raw[0] == raw[1] == "1001"


def test_query_values_of_a_float32_row_are_sent_as_iterating_it(served):
    # Long rows, read in place and scanned for signalling NaNs: those become quiet, as the
    # interpreter's widening makes them.
    fake, index = served
    for bits in (0x7F800001, 0xFFBFFFFF, 0x7FC00000, 0x7F800000):
        for scale in (1.9, 3.0):  # below 2 in magnitude or not: ruled out at once or scanned
            row = numpy.linspace(-scale, scale, 1536, dtype="f4")
            row.view("u4")[1001] = bits
            index.query(1, values=row)
            index.query(1, values=Iterated(row))
            raw = [call["raw_hex"] for call in fake.requests("Query")[-2:]]
            assert raw[0] == raw[1]


def float32_row(length, bits_at=None):
    row = numpy.linspace(-0.5, 0.5, length, dtype="f4")
    if bits_at is not None:
        row.view("u4")[bits_at] = 0x7F800001  # a signalling NaN
    return row


# Rows read in place, in every layout: what goes out is what iterating them sends.
IN_PLACE_ROWS = {
    "contiguous": float32_row(1536),
    "strided": float32_row(3072, bits_at=7)[1::2],
    "reversed": float32_row(515, bits_at=3)[::-1],
    "float64": numpy.linspace(-1e39, 1e39, 99),
    "float64 strided": numpy.linspace(-3.0, 3.0, 98)[::3],
    "odd length": float32_row(7, bits_at=6),
    "empty": numpy.zeros(0, dtype="f4"),
    "memoryview": memoryview(float32_row(9, bits_at=0)),
}


@pytest.mark.parametrize("row", IN_PLACE_ROWS.values(), ids=IN_PLACE_ROWS.keys())
def test_query_rows_in_every_layout_are_sent_as_iterating_them(served, row):
    fake, index = served
    index.query(1, values=row)
    index.query(1, values=Iterated(row))
    index.query(1, values=row, filter={"k": "v"})
    index.query(1, values=Iterated(row), filter={"k": "v"})
    raw = [call["raw_hex"] for call in fake.requests("Query")]
    assert raw[0] == raw[1] and raw[2] == raw[3]


def test_query_row_is_sent_as_it_was_at_its_turn(served, vector_service_pb2):
    """Code of the caller's run while later arguments are read does not change the values
    sent, and the row is no longer held once the call has returned."""
    fake, index = served
    row = numpy.ones(3, dtype="f4")

    class Changing:
        def __float__(self):
            row[:] = 2.0
            return 1.0

    index.query(1, values=row, filter={"k": Changing()})
    assert list(last_request(fake, "Query", vector_service_pb2).vector) == [1.0, 1.0, 1.0]
    index.query(1, values=row)
    assert list(last_request(fake, "Query", vector_service_pb2).vector) == [2.0, 2.0, 2.0]
    row.resize(5, refcheck=False)  # refused while a buffer of it is held
    fake.script("Query", code=5)
    with pytest.raises(larkspan.LarkspanOpError):
        index.query(1, values=row)
    row.resize(2, refcheck=False)
    for refused in (lambda: index.query(1, values=row, namespace=None),
                    lambda: index.query(0, values=row)):
        with pytest.raises((TypeError, ValueError)):
            refused()
        row.resize(3, refcheck=False)
    assert len(fake.requests("Query")) == 3


def test_query_by_id_request_and_results(served, vector_service_pb2):
    fake, index = served
    index.upsert([("a", [1.0, 0.0, 0.0]), ("b", [0.9, 0.1, 0.0]), ("c", [0.0, 0.0, 1.0])])
    results = index.query_by_id("a", 2, filter={"$or": [{"x": 1}, {"x": {"$exists": False}}]})
    request = last_request(fake, "QueryById".replace("ById", ""), vector_service_pb2)
    assert request.id == "a" and request.top_k == 2 and len(request.vector) == 0
    assert not request.HasField("sparse_vector")
    assert isinstance(results, list)
    assert [r.id for r in index.query_by_id("a", 2)] == ["a", "b"]
    assert index.query_by_id("missing", 3) == []


def test_metadata_of_successive_replies_read_apart(served, vector_service_pb2):
    """Each reply's matches read their own metadata, whichever replies came before them and
    whether those replies' results are still held."""
    fake, index = served
    replies = [{"genre": "drama", "year": 2020.0}, {"year": 1.0, "rating": "pg"},
               {"genre": ["x", {"rating": True}]}]
    held = []
    for metadata in replies:
        reply = vector_service_pb2.QueryResponse()
        reply.matches.add(id="a").metadata.update(metadata)
        reply.matches.add(id="b")
        fake.script("Query", reply=reply)
        held.append(index.query(2, values=[1.0, 0.0, 0.0], include_metadata=True))
    assert [results[0].metadata for results in held] == replies
    del held[0]
    held[0][0].metadata["year"] = 2.0
    assert [(results[0].metadata, results[1].metadata) for results in held] == [
        (replies[1], None), (replies[2], None)]


def test_query_reply_is_taken_as_it_comes(served, vector_service_pb2):
    fake, index = served
    reply = vector_service_pb2.QueryResponse()
    for name in ("z", "y", "z"):
        reply.matches.add(id=name, score=0.5)
    reply.results.add().matches.add(id="ignored")
    fake.script("Query", reply=reply)
    assert [r.id for r in index.query(1, values=[1.0, 0.0, 0.0])] == ["z", "y", "z"]
    fake.script("Query", reply=vector_service_pb2.QueryResponse(
        results=[vector_service_pb2.SingleQueryResults()]))
    assert index.query(1) == []


@pytest.mark.parametrize("metadata, text", [
    ({"k": None}, "k: None"),
    ({"k": [1, None]}, "k: None value in a list"),
    ({"k": {"x": None}}, "k: None value in a dict"),
    ({"b": None, "a": {"x": [None]}}, "a: None value in a list value in a dict"),
])
def test_malformed_reply_metadata_fails_the_call(served, vector_service_pb2, metadata, text):
    fake, index = served
    reply = vector_service_pb2.QueryResponse()
    reply.matches.add(id="good", score=1.0)
    bad = reply.matches.add(id="bad", score=0.5)
    bad.metadata.update(metadata)
    fake.script("Query", reply=reply)
    key, reason = text.split(": ", 1)
    expected = f"Unsupported metadata value for key {key}: found value of type {reason}. "
    with pytest.raises(ValueError) as info:
        index.query(2, values=[1.0, 0.0, 0.0])
    assert str(info.value).startswith(expected)
    fetched = vector_service_pb2.FetchResponse()
    fetched.vectors["v"].metadata.update(metadata)
    fake.script("Fetch", reply=fetched)
    with pytest.raises(ValueError) as again:
        index.fetch(["v"])
    assert str(again.value) == str(info.value)
    # A value without a kind.
    reply = vector_service_pb2.QueryResponse()
    reply.matches.add(id="e").metadata.fields["k"].list_value.values.add()
    fake.script("Query", reply=reply)
    with pytest.raises(ValueError) as empty:
        index.query(1)
    assert str(empty.value).startswith(
        "Unsupported metadata value for key k: found value of type empty value in a list. ")
    assert index.query(1) == []  # the Index stays usable


def record(key, contents):
    return bytes([key, len(contents)]) + contents


def entry(key, value):
    return record(0x0a, record(0x0a, key) + record(0x12, value))


NULL_VALUE = b"\x08\x00"
NOT_UTF8 = record(0x1a, b"\xff")  # a string value
DECODE_TEXT = ("failed to decode Protobuf message: Value.kind: Struct.fields: {}.metadata: "
               "{}: invalid string value: data is not UTF-8 encoded")


def test_undecodable_reply_metadata_fails_before_any_refusal(served):
    """A reply is decoded whole before its metadata is converted: bytes that do not decode make
    an Internal status even behind a match whose metadata would be refused."""
    fake, index = served
    refused = record(0x12, record(0x22, entry(b"k", NULL_VALUE)))
    undecodable = record(0x12, record(0x22, entry(b"k", NOT_UTF8)))
    query_text = DECODE_TEXT.format("ScoredVector", "QueryResponse.matches")
    for reply in (undecodable, refused + undecodable, undecodable + refused):
        fake.script("Query", reply=reply)
        with pytest.raises(larkspan.LarkspanOpError) as info:
            index.query(2, values=[1.0, 0.0, 0.0], include_metadata=True)
        assert str(info.value).startswith(status_prefix("Internal", query_text))
    fake.script("Query", reply=refused)
    with pytest.raises(ValueError, match="^Unsupported metadata value for key k: found value "
                                         "of type None. "):
        index.query(2, values=[1.0, 0.0, 0.0], include_metadata=True)

    fetched = record(0x0a, record(0x0a, b"v") + record(0x12, record(0x1a, entry(b"k", NOT_UTF8))))
    fake.script("Fetch", reply=fetched)
    with pytest.raises(larkspan.LarkspanOpError) as info:
        index.fetch(["v"])
    assert str(info.value).startswith(
        status_prefix("Internal", DECODE_TEXT.format("Vector", "FetchResponse.vectors")))


def test_fetch(served, vector_service_pb2):
    fake, index = served
    index.upsert([("a", [1.0, 2.0, 3.0], {"n": 1}), ("b", [4.0, 5.0, 6.0])], namespace="x")
    result = index.fetch(["a", "b", "nope"], namespace="x")
    assert set(result) == {"a", "b"}
    assert type(result["a"]) is larkspan.Vector
    assert result["a"].values == [1.0, 2.0, 3.0] and result["a"].metadata == {"n": 1.0}
    assert result["b"].metadata is None
    request = last_request(fake, "Fetch", vector_service_pb2)
    assert list(request.ids) == ["a", "b", "nope"] and request.namespace == "x"
    assert index.fetch(("a",), "x").keys() == {"a"}
    assert index.fetch([]) == {}
    fetched = vector_service_pb2.FetchResponse()
    fetched.vectors["e"].id = "e"
    fake.script("Fetch", reply=fetched)
    assert index.fetch(["e"])["e"].values == []


def test_update(served, vector_service_pb2):
    fake, index = served
    index.upsert([("a", [1.0, 2.0, 3.0], {"keep": "y"})], namespace="u")
    assert index.update("a", values=[3.0, 2.0, 1.0], set_metadata={"new": "z"},
                        sparse_values=larkspan.SparseValues([0], [1.0]), namespace="u") is None
    request = last_request(fake, "Update", vector_service_pb2)
    assert request.id == "a" and request.namespace == "u"
    assert list(request.values) == [3.0, 2.0, 1.0]
    assert json_format.MessageToDict(request.set_metadata) == {"new": "z"}
    assert list(request.sparse_values.indices) == [0]
    stored = index.fetch(["a"], "u")["a"]
    assert stored.values == [3.0, 2.0, 1.0] and stored.metadata == {"keep": "y", "new": "z"}
    index.update("a", values=None, sparse_values=None, set_metadata=None, namespace="u")
    request = last_request(fake, "Update", vector_service_pb2)
    assert not request.HasField("set_metadata") and not request.HasField("sparse_values")
    assert len(request.values) == 0
    with pytest.raises(larkspan.LarkspanOpError) as info:
        index.update("missing", values=[1.0])
    assert str(info.value).startswith(status_prefix("NotFound", "Vector missing not found"))


def test_delete_forms(served, vector_service_pb2):
    fake, index = served
    index.upsert([("a", [1.0, 0, 0], {"k": 1}), ("b", [0, 1.0, 0], {"k": 2}),
                  ("c", [0, 0, 1.0], {"k": 3})])
    assert index.delete(["a"]) is None
    request = last_request(fake, "Delete", vector_service_pb2)
    assert list(request.ids) == ["a"] and not request.delete_all
    assert not request.HasField("filter")
    assert index.delete_by_metadata({"k": {"$gte": 3}}) is None
    request = last_request(fake, "Delete", vector_service_pb2)
    assert json_format.MessageToDict(request.filter) == {"k": {"$gte": 3.0}}
    assert len(request.ids) == 0 and not request.delete_all
    assert set(fake.state()[""]) == {"b"}
    index.delete_by_metadata(None, namespace="q")
    request = last_request(fake, "Delete", vector_service_pb2)
    assert not request.HasField("filter") and request.namespace == "q"
    assert index.delete_all() is None
    request = last_request(fake, "Delete", vector_service_pb2)
    assert request.delete_all and len(request.ids) == 0
    assert fake.state()[""] == {}
    with pytest.raises(TypeError):
        index.delete_by_metadata()
    with pytest.raises(TypeError, match="argument 'ids'"):
        index.delete("a")


def test_describe_index_stats(served, vector_service_pb2):
    fake, index = served
    index.upsert([("a", [1.0, 0, 0], {"k": 1}), ("b", [0, 1.0, 0], {"k": 2})])
    index.upsert([("c", [1.0, 0, 0])], namespace="other")
    stats = index.describe_index_stats()
    assert type(stats) is larkspan.IndexStats
    assert stats.total_vector_count == 3 and stats.dimension == 3
    assert {name: ns.vector_count for name, ns in stats.namespaces.items()} == {
        "": 2, "other": 1}
    assert not last_request(fake, "DescribeIndexStats", vector_service_pb2).HasField("filter")
    filtered = index.describe_index_stats(filter={"k": {"$in": [2]}})
    assert filtered.total_vector_count == 1
    request = last_request(fake, "DescribeIndexStats", vector_service_pb2)
    assert json_format.MessageToDict(request.filter) == {"k": {"$in": [2.0]}}
    index.describe_index_stats(filter={})
    assert fake.requests("DescribeIndexStats")[-1]["raw_hex"] == "0a00"


@pytest.mark.parametrize("method, call", [
    ("Upsert", lambda i: i.upsert([("a", [1.0])])),
    ("Query", lambda i: i.query(1)),
    ("Query", lambda i: i.query_by_id("a", 1)),
    ("DescribeIndexStats", lambda i: i.describe_index_stats()),
    ("Fetch", lambda i: i.fetch(["a"])),
    ("Update", lambda i: i.update("a")),
    ("Delete", lambda i: i.delete(["a"])),
    ("Delete", lambda i: i.delete_by_metadata({"a": 1})),
    ("Delete", lambda i: i.delete_all()),
])
def test_statuses_become_larkspan_op_errors(served, method, call):
    fake, index = served
    fake.script(method, code=8, message="slow down, 50% over",
                trailing_metadata=[("x-reason", "quota")])
    with pytest.raises(larkspan.LarkspanOpError) as info:
        call(index)
    text = str(info.value)
    assert text.startswith(status_prefix("ResourceExhausted", "slow down, 50% over"))
    assert '"x-reason": "quota"' in text
    # The Index stays usable.
    call_again = fake.requests()
    assert len(call_again) == 1
    fake.script(method, code=14, message="")
    with pytest.raises(larkspan.LarkspanOpError) as info:
        call(index)
    assert str(info.value).startswith(status_prefix("Unavailable", ""))


def test_argument_errors(served):
    fake, index = served
    cases = [
        (lambda: index.query(0), ValueError, TOP_K),
        (lambda: index.query(-3, values=[1.0]), ValueError, TOP_K),
        (lambda: index.query_by_id("a", 0), ValueError, TOP_K),
        (lambda: index.query(2147483648), OverflowError, None),
        (lambda: index.query(1, namespace=None), TypeError, "argument 'namespace'"),
        (lambda: index.query(1, include_values=1), TypeError, "argument 'include_values'"),
        (lambda: index.query(1, include_metadata=None), TypeError,
         "argument 'include_metadata'"),
        (lambda: index.query(1, values="abc"), TypeError, "argument 'values'"),
        (lambda: index.query(1, values=[1.0, "x"]), TypeError, "argument 'values'"),
        (lambda: index.query(1, sparse_values={"indices": [1], "values": [1.0]}), TypeError,
         "argument 'sparse_values'"),
        (lambda: index.query(1, filter=[1]), TypeError, "argument 'filter'"),
        (lambda: index.query(1, filter={"k": object()}), TypeError, None),
        (lambda: index.query("1"), TypeError, "argument 'top_k'"),
        (lambda: index.query(), TypeError, None),
        (lambda: index.query(1, 2, 3, 4, 5, 6, 7, 8), TypeError, None),
        (lambda: index.query(1, bogus=2), TypeError, None),
        (lambda: index.query(1, top_k=1), TypeError, None),
        (lambda: index.upsert([("a", [1.0])], async_req=0), TypeError, "argument 'async_req'"),
        (lambda: index.fetch("abc"), TypeError, "argument 'ids'"),
        (lambda: index.fetch([1]), TypeError, "argument 'ids'"),
        (lambda: index.update(None), TypeError, "argument 'id'"),
        (lambda: index.update("a", set_metadata=3), TypeError, "argument 'set_metadata'"),
        (lambda: index.delete_all(namespace=3), TypeError, "argument 'namespace'"),
    ]
    for call, error, text in cases:
        with pytest.raises(error) as info:
            call()
        if text is not None:
            assert (str(info.value) == text if error is ValueError
                    else str(info.value).startswith(text)), text
    assert fake.requests() == []
    assert len(index.query(1)) == 0  # top_k 1 passes the check
    assert len(fake.requests()) == 1


def test_reentrant_use_is_a_borrow_error(served):
    fake, index = served

    class Sneaky:
        def __index__(self):
            index.delete_all()
            return 1

    with pytest.raises(RuntimeError):
        index.query(Sneaky())
    assert fake.requests() == []


def upsert_in_a_running_loop(index, vectors):
    """Index.upsert(vectors, async_req=True) in a running loop; what it raised is raised here."""

    async def go():
        try:
            index.upsert(vectors, async_req=True)
        except BaseException as error:  # handed out of the loop to the test
            return error
        return None

    raised = asyncio.run(go())
    if raised is not None:
        raise raised


def sparse_item(indices, values):
    return {"id": "a", "values": [1.0, 2.0, 3.0],
            "sparse_values": {"indices": indices, "values": values}}


# Calls that read `numbers` as a list while they read their arguments.
READING_CALLS = {
    "upsert two-tuple": lambda index, numbers: index.upsert([("ok", [1.0, 2.0, 3.0]),
                                                             ("a", numbers)]),
    "upsert three-tuple": lambda index, numbers: index.upsert([("a", numbers, {"k": "v"})]),
    "upsert dict": lambda index, numbers: index.upsert([{"id": "a", "values": numbers}]),
    "upsert dict sparse indices": lambda index, numbers: index.upsert(
        [sparse_item(numbers, [])]),
    "upsert dict sparse values": lambda index, numbers: index.upsert([sparse_item([], numbers)]),
    "asyncio upsert two-tuple": lambda index, numbers: upsert_in_a_running_loop(
        index, [("a", numbers)]),
    "asyncio upsert dict": lambda index, numbers: upsert_in_a_running_loop(
        index, [{"id": "a", "values": numbers}]),
    "query values": lambda index, numbers: index.query(1, values=numbers),
    "update values": lambda index, numbers: index.update("a", values=numbers),
}


@pytest.mark.parametrize("kind,args", INTERRUPTS)
def test_interrupts_while_arguments_are_read_send_nothing(served, kind, args):
    fake, index = served
    for call in READING_CALLS.values():
        for where in PLACES:
            error = kind(*args)
            assert_raises_itself(error, call, index, raising_numbers(where, error))
    assert fake.requests() == []


def length_raising(error):
    class LengthRaises(list):
        def __len__(self):
            raise error

    return LengthRaises


# Lists whose length is asked only as a hint.
HINTED_CALLS = [
    pytest.param(lambda index, items: index.query(1, values=items([1.0, 0.0, 0.0])),
                 id="query-values"),
    pytest.param(lambda index, items: index.fetch(items(["a"])), id="fetch-ids"),
    pytest.param(lambda index, items: index.delete(items(["a"])), id="delete-ids"),
    pytest.param(lambda index, items: index.upsert(items([("a", [1.0, 0.0, 0.0])])),
                 id="upsert-vectors"),
    pytest.param(lambda index, items: index.upsert([("a", items([1.0, 0.0, 0.0]))]),
                 id="upsert-item-values"),
]


@pytest.mark.parametrize("call", HINTED_CALLS)
def test_an_interrupt_in_a_length_hint_sends_nothing(served, call):
    fake, index = served
    error = KeyboardInterrupt()
    assert_raises_itself(error, call, index, length_raising(error))
    assert fake.requests() == []
    # A length that refuses is only a missing hint: the call goes on.
    call(index, length_raising(TypeError("no length")))
    assert len(fake.requests()) == 1


def test_an_item_after_a_refused_one_is_read_but_not_converted(served):
    fake, index = served
    error = KeyboardInterrupt()
    assert_raises_itself(error, index.upsert, [5, ("a", raising_numbers("__float__", error))])
    with pytest.raises(ValueError, match="^`Error in vector number 0: "):
        index.upsert([5, {"id": "a", "values": raising_numbers("__float__", error)}])
    assert fake.requests() == []


# Metadata and filters go through the metadata reader, which must let the same exceptions pass.
METADATA_CALLS = {
    "upsert three-tuple": lambda index, metadata: index.upsert([("a", [1.0, 2.0, 3.0],
                                                                  metadata)]),
    "upsert dict": lambda index, metadata: index.upsert(
        [{"id": "a", "values": [1.0, 2.0, 3.0], "metadata": metadata}]),
    "asyncio upsert three-tuple": lambda index, metadata: upsert_in_a_running_loop(
        index, [("a", [1.0, 2.0, 3.0], metadata)]),
    "Vector metadata": lambda index, metadata: larkspan.Vector("a", [1.0], metadata=metadata),
    "query filter": lambda index, metadata: index.query(1, filter=metadata),
    "query_by_id filter": lambda index, metadata: index.query_by_id("a", 1, filter=metadata),
    "describe_index_stats filter": lambda index, metadata: index.describe_index_stats(
        filter=metadata),
    "delete_by_metadata filter": lambda index, metadata: index.delete_by_metadata(metadata),
    "update set_metadata": lambda index, metadata: index.update("a", set_metadata=metadata),
}


@pytest.mark.parametrize("kind,args", INTERRUPTS)
def test_interrupts_in_metadata_and_filters_propagate(served, kind, args):
    fake, index = served
    for call in METADATA_CALLS.values():
        for where in PLACES:
            error = kind(*args)
            numbers = raising_numbers(where, error)
            for metadata in ({"k": numbers}, {"outer": {"k": numbers}}):
                assert_raises_itself(error, call, index, metadata)
        error = kind(*args)
        assert_raises_itself(error, call, index, {"k": RaisingNumber(error)})
    assert fake.requests() == []
