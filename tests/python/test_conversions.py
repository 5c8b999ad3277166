"""Records to messages and back, checked with the independent protobuf library."""
import math
import struct as struct_module

import pytest
from google.protobuf import json_format, struct_pb2

import _larkspan_testing as testing
import larkspan


def decode_upsert(pb2, vectors, namespace=""):
    request = pb2.UpsertRequest()
    request.ParseFromString(testing.encode_upsert(vectors, namespace))
    return request


def test_upsert_items_of_every_shape(vector_service_pb2):
    items = [
        larkspan.Vector("a", [0.1, 2], larkspan.SparseValues([3, 1], [0.5, 0.25]), {"c": 1, "a": "x"}),
        ("b", [1.0]),
        ("c", (2.0, 3.0), {"tags": [True, "t"], "n": {"z": [], "y": {}}}),
        {"id": "d", "values": [], "sparse_values": {"indices": [], "values": []}, "metadata": {}},
    ]
    request = decode_upsert(vector_service_pb2, items, "films")
    assert request.namespace == "films"
    first, second, third, fourth = request.vectors
    assert (first.id, list(first.values)) == ("a", [pytest.approx(0.1), 2.0])
    assert list(first.sparse_values.indices) == [3, 1]
    assert list(first.sparse_values.values) == [0.5, 0.25]
    assert sorted(first.metadata.fields) == ["a", "c"]  # wire order: the byte-equality test
    assert first.metadata.fields["c"].number_value == 1.0
    assert not second.HasField("metadata") and not second.HasField("sparse_values")
    assert json_format.MessageToDict(third.metadata) == {"tags": [True, "t"],
                                                          "n": {"z": [], "y": {}}}
    assert fourth.HasField("metadata") and len(fourth.metadata.fields) == 0
    assert fourth.HasField("sparse_values") and list(fourth.values) == []


def test_upsert_bytes_equal_the_library_encoding(vector_service_pb2):
    items = [("v%d" % i, [i * 0.5] * 8, {"i": i, "s": "x" * i, "l": [i, "y"]}) for i in range(50)]
    expected = vector_service_pb2.UpsertRequest(namespace="ns")
    for id_, values, metadata in items:
        vector = expected.vectors.add(id=id_, values=values)
        vector.metadata.update(metadata)
    assert testing.encode_upsert(items, "ns") == expected.SerializeToString(deterministic=True)
    assert testing.encode_upsert([], "") == b""


def test_nan_and_integral_numbers_travel_as_doubles(vector_service_pb2):
    request = decode_upsert(vector_service_pb2, [("a", [1.0], {"one": 1, "nan": float("nan")})])
    fields = request.vectors[0].metadata.fields
    assert fields["one"].WhichOneof("kind") == "number_value" and fields["one"].number_value == 1.0
    assert math.isnan(fields["nan"].number_value)


def value(**kind):
    return struct_pb2.Value(**kind)


def struct(**fields):
    message = struct_pb2.Struct()
    for key, item in fields.items():
        message.fields[key].CopyFrom(item)
    return message


NULL = value(null_value=0)
EMPTY = struct_pb2.Value()


@pytest.mark.parametrize("metadata,message", [
    (struct(k=NULL), "key k: found value of type None"),
    (struct(k=value(list_value=struct_pb2.ListValue(values=[value(bool_value=True), EMPTY]))),
     "key k: found value of type empty value in a list"),
    (struct(k=value(struct_value=struct(x=NULL))), "key k: found value of type None value in a dict"),
    (struct(k=value(struct_value=struct(x=value(list_value=struct_pb2.ListValue(values=[NULL]))))),
     "key k: found value of type None value in a list value in a dict"),
    (struct(b=NULL, a=EMPTY), "key a: found value of type empty"),
])
def test_unsupported_reply_metadata(vector_service_pb2, metadata, message):
    reply = vector_service_pb2.FetchResponse()
    reply.vectors["v"].id = "v"
    reply.vectors["v"].metadata.CopyFrom(metadata)
    with pytest.raises(ValueError) as info:
        testing.fetched_vectors(reply.SerializeToString())
    assert str(info.value).startswith(f"Unsupported metadata value for {message}. Please see ")

    query = vector_service_pb2.QueryResponse()
    query.matches.add(id="m", metadata=metadata)
    with pytest.raises(ValueError) as info:
        testing.query_matches(query.SerializeToString())
    assert str(info.value).startswith(f"Unsupported metadata value for {message}. Please see ")


def test_fetched_vectors(vector_service_pb2):
    reply = vector_service_pb2.FetchResponse()
    reply.vectors["a"].id = "a"
    reply.vectors["a"].metadata.SetInParent()
    reply.vectors["b"].id = "b"
    reply.vectors["b"].values.extend([0.5, 1.5])
    reply.vectors["b"].sparse_values.indices.extend([2])
    reply.vectors["b"].metadata.update({"g": "x", "n": 2, "l": [1, "a", False], "d": {"e": True}})
    vectors = testing.fetched_vectors(reply.SerializeToString())
    assert sorted(vectors) == ["a", "b"]
    assert (vectors["a"].values, vectors["a"].metadata, vectors["a"].sparse_values) == ([], {}, None)
    assert vectors["b"].values == [0.5, 1.5]
    assert vectors["b"].metadata == {"d": {"e": True}, "g": "x", "l": [1.0, "a", False], "n": 2.0}
    assert (vectors["b"].sparse_values.indices, vectors["b"].sparse_values.values) == ([2], [])


def record(key, contents):
    length, size = b"", len(contents)
    while size >= 0x80:
        length, size = length + bytes([size & 0x7f | 0x80]), size >> 7
    return bytes([key]) + length + bytes([size]) + contents


def entry(key, kind):
    return record(0x0a, record(0x0a, key.encode()) + record(0x12, kind))


def string_kind(text):
    return record(0x1a, text.encode())


def number_kind(number):
    return b"\x11" + struct_module.pack("<d", number)


def dict_kind(*entries):
    return record(0x2a, b"".join(entries))


def list_kind(*kinds):
    return record(0x32, b"".join(record(0x0a, kind) for kind in kinds))


@pytest.mark.parametrize("contents, expected", [
    (entry("year", number_kind(2020)) + entry("genre", string_kind("drama")),
     {"genre": "drama", "year": 2020.0}),
    (entry("b", number_kind(1)) + entry("a", number_kind(2)) + entry("b", string_kind("last")),
     {"a": 2.0, "b": "last"}),
    (entry("\u00e9", number_kind(1)) + entry("z", number_kind(2)) + entry("", number_kind(3)),
     {"": 3.0, "z": 2.0, "\u00e9": 1.0}),
    (entry("l", list_kind(string_kind("z"), dict_kind(entry("y", number_kind(1)),
                                                       entry("x", number_kind(2))),
                          string_kind("a")))
     + entry("d", dict_kind(entry("n", dict_kind(entry("q", number_kind(1)),
                                                 entry("p", list_kind()))),
                            entry("m", dict_kind()), entry("n", dict_kind(entry("r", number_kind(0)))))),
     {"d": {"m": {}, "n": {"r": 0.0}}, "l": ["z", {"x": 2.0, "y": 1.0}, "a"]}),
])
def test_match_metadata_comes_in_key_order_at_every_level(contents, expected):
    """Keys in any wire order, one given twice (its last value counts): every dict iterates in
    key order, and every access makes new dicts and lists."""
    def keys_in_order(value):
        if isinstance(value, dict):
            return list(value) == sorted(value) and all(map(keys_in_order, value.values()))
        return not isinstance(value, list) or all(map(keys_in_order, value))

    reply = record(0x12, record(0x0a, b"m") + record(0x22, contents))
    result, = testing.query_matches(reply)
    first = result.metadata
    assert first == expected and keys_in_order(first)
    assert result.to_dict()["metadata"] == expected
    first.clear()
    again = result.metadata
    assert again == expected and keys_in_order(again)
    if "l" in again:
        again["l"][1]["x"] = "changed"
        assert result.metadata == expected


def kind_of(value):
    if isinstance(value, bool):
        return bytes([0x20, int(value)])
    if isinstance(value, float):
        return number_kind(value)
    if isinstance(value, str):
        return string_kind(value)
    if isinstance(value, list):
        return list_kind(*map(kind_of, value))
    return dict_kind(*(entry(key, kind_of(item)) for key, item in value.items()))


@pytest.mark.parametrize("entries", [1, 15, 16, 17])
def test_flat_match_metadata_of_any_size_reads_in_key_order(entries):
    """Texts, numbers and bools in reverse key order, the first key given again last (its last
    value counts), as many entries as a flat dict is read in place and one more."""
    values = {f"k{i:02}": [True, float(i), f"t{i}", False][i % 4] for i in range(entries - 1)}
    contents = b"".join(entry(key, kind_of(value)) for key, value in reversed(values.items()))
    contents += entry("k00", string_kind("last"))
    expected = dict(sorted({**values, "k00": "last"}.items()))
    reply = record(0x12, record(0x0a, b"m") + record(0x22, contents))
    result, = testing.query_matches(reply)
    for _ in range(2):
        metadata = result.metadata
        assert metadata == expected and list(metadata) == list(expected)
        assert [type(v) for v in metadata.values()] == [type(v) for v in expected.values()]
        metadata.clear()


def match_with(name, metadata):
    """A reply's match whose metadata entries come in the dict's own order."""
    contents = b"".join(entry(key, kind_of(value)) for key, value in metadata.items())
    return record(0x12, record(0x0a, name.encode()) + record(0x22, contents))


# Keys that recur from match to match, in differing orders, nested, not ASCII, long, empty, and
# more of them than matches usually have.
RECURRING_KEYS = [
    {"genre": "drama", "year": 2020.0},
    {"year": 1999.0, "genre": "comedy"},
    {"genre": {"year": ["genre", {"year": True}]}, "": "empty"},
    {"\u00e9t\u00e9": 1.0, "g" * 40: 2.0, "genre": 3.0},
    {f"key{i:02}": float(i) for i in reversed(range(40))},
    {"year": 1.0, "key39": 39.0, "key00": 0.0, "genre": []},
]


def test_matches_with_recurring_keys_read_apart():
    """Every read is a dict of its own, right for its match, in key order, whatever the other
    matches of the reply hold and whichever were read, changed or freed first."""
    reply = b"".join(match_with(str(i), metadata) for i, metadata in enumerate(RECURRING_KEYS))
    expected = [dict(sorted(metadata.items())) for metadata in RECURRING_KEYS]
    results = testing.query_matches(reply)
    first = [result.metadata for result in results]
    assert first == expected and [list(d) for d in first] == [list(d) for d in expected]
    for metadata in first:
        metadata.clear()
        metadata["added"] = 1
    again = [result.metadata for result in results]
    assert again == expected
    again[2]["genre"]["year"][1]["year"] = False
    again[5]["genre"].append("x")
    assert [result.metadata for result in results] == expected

    # The reply's other matches freed, in any order, before a match is read.
    last = results[-1]
    del results, first, again
    assert last.metadata == expected[-1]
    results = testing.query_matches(reply)
    for i in (3, 0, 5):
        results[i] = None
    assert [r.metadata for r in results if r is not None] == [expected[i] for i in (1, 2, 4)]


# Text values that recur (of every length around the kept ones', not ASCII, empty) among many
# that do not, more than a table of shared values keeps or searches.
RECURRING_TEXTS = ["drama", "", "x" * 16, "y" * 17, "\u00e9t\u00e9", "comedy"]


def test_matches_with_recurring_and_distinct_texts_read_apart():
    """Texts that recur and texts that do not read the same, each read a dict of its own."""
    metadata = [{"genre": RECURRING_TEXTS[i % len(RECURRING_TEXTS)], "tag": f"t{i}",
                 "tags": [RECURRING_TEXTS[i % 2], f"t{i}"]} for i in range(600)]
    reply = b"".join(match_with(str(i), item) for i, item in enumerate(metadata))
    results = testing.query_matches(reply)
    first = [result.metadata for result in results]
    assert first == metadata
    for item in first:
        item["tags"].append("changed")
        item["genre"] += "changed"
    assert [result.metadata for result in results] == metadata


def test_query_matches_keep_order_and_absent_fields(vector_service_pb2):
    reply = vector_service_pb2.QueryResponse()
    reply.matches.add(id="z", score=0.25)
    reply.matches.add(id="a", score=1.5, values=[1.0], sparse_values={}, metadata={})
    results = testing.query_matches(reply.SerializeToString())
    assert [r.id for r in results] == ["z", "a"]
    assert (results[0].values, results[0].sparse_values, results[0].metadata) == (None, None, None)
    assert results[1].values == [1.0] and results[1].metadata == {}
    assert (results[1].sparse_values.indices, results[1].sparse_values.values) == ([], [])
    assert testing.query_matches(b"") == []
