"""The hand-written codec against the Python protobuf library, byte for byte and field for field.

Python classes are generated at test time from proto/vector_service.proto (the schema of record)
and from a few mirror schemas that produce what our own encoder never writes: unpacked repeated
fields, explicit map entries (missing keys, missing values, repeated keys), unknown fields of
every wire type including groups, and wrong wire types.
"""
import importlib
import math
import pathlib
import random
import struct
import subprocess
import sys

import pytest

import _larkspan_testing as testing

PROTO_DIR = pathlib.Path(__file__).resolve().parents[2] / "proto"
FAIL = "failed to decode Protobuf message: "

MIRRORS = """
syntax = "proto2";
import "google/protobuf/struct.proto";
import "vector_service.proto";

message UnpackedSparseValues {
  repeated uint32 indices = 1;
  repeated float values = 2;
}
message UnpackedVector {
  optional string id = 1;
  repeated float values = 2;
  optional google.protobuf.Struct metadata = 3;
  optional UnpackedSparseValues sparse_values = 4;
}
message UnpackedScoredVector {
  optional string id = 1;
  optional float score = 2;
  repeated float values = 3;
  optional google.protobuf.Struct metadata = 4;
  optional UnpackedSparseValues sparse_values = 5;
}
message UnpackedQueryResponse {
  repeated UnpackedScoredVector matches = 2;
}

message VectorEntry {
  optional string key = 1;
  optional UnpackedVector value = 2;
}
message FetchResponseEntries {
  repeated VectorEntry vectors = 1;
  optional string namespace = 2;
}
message StructEntry {
  optional string key = 1;
  optional google.protobuf.Value value = 2;
}
message StructEntries {
  repeated StructEntry fields = 1;
}

message ScoredVectorWithExtras {
  optional string id = 1;
  optional float score = 2;
  optional google.protobuf.Struct metadata = 4;
  optional string note = 6;
  repeated fixed64 stamps = 7;
  optional group Legacy = 8 {
    optional string a = 1;
    repeated group Inner = 2 { optional uint64 b = 3; }
  }
  optional sint64 delta = 99;
  optional fixed32 flags = 536870911;
}
message QueryResponseWithExtras {
  repeated ScoredVectorWithExtras matches = 2;
  optional QueryResponse skipped = 4;
  optional double ratio = 5;
}
message UpsertResponseWithExtras {
  optional uint32 upserted_count = 1;
  optional bytes blob = 2;
  optional group Old = 3 { optional string x = 1; }
  optional fixed64 wide = 4;
}

message BytesVector { optional bytes id = 1; }
message BytesVectorEntry {
  optional string key = 1;
  optional BytesVector value = 2;
}
message FetchResponseWithBytes { repeated BytesVectorEntry vectors = 1; }
message UpsertResponseAsBytes { optional bytes upserted_count = 1; }
message UpsertResponseWide { optional uint64 upserted_count = 1; }
"""


@pytest.fixture(scope="module")
def pb(tmp_path_factory):
    out = tmp_path_factory.mktemp("generated")
    (out / "wire_mirrors.proto").write_text(MIRRORS)
    subprocess.run(["protoc", f"--python_out={out}", f"-I{PROTO_DIR}", "vector_service.proto"],
                   check=True)
    subprocess.run(["protoc", f"--python_out={out}", f"-I{PROTO_DIR}", f"-I{out}",
                    "wire_mirrors.proto"], check=True)
    sys.path.insert(0, str(out))
    try:
        schema = sys.modules.get("vector_service_pb2") or importlib.import_module(
            "vector_service_pb2")
        mirrors = importlib.import_module("wire_mirrors_pb2")
    finally:
        sys.path.remove(str(out))
    from google.protobuf import struct_pb2

    class Classes:
        def __getattr__(self, name):
            for module in (schema, mirrors, struct_pb2):
                if hasattr(module, name):
                    return getattr(module, name)
            raise AttributeError(name)

    return Classes()


# ---- Messages as dicts, the shape the test extension uses

def to_dict(message):
    """Every field: singular messages as dict or None, oneof members only when set."""
    out = {}
    for field in message.DESCRIPTOR.fields:
        value = getattr(message, field.name)
        is_message = field.message_type is not None
        if is_message and field.message_type.GetOptions().map_entry:
            value_field = field.message_type.fields_by_name["value"]
            out[field.name] = {key: to_dict(item) if value_field.message_type else item
                               for key, item in value.items()}
        elif field.label == field.LABEL_REPEATED:
            out[field.name] = [to_dict(item) if is_message else item for item in value]
        elif field.containing_oneof is not None:
            if message.WhichOneof(field.containing_oneof.name) == field.name:
                out[field.name] = to_dict(value) if is_message else value
        elif is_message:
            out[field.name] = to_dict(value) if message.HasField(field.name) else None
        else:
            out[field.name] = value
    return out


def fill(message, fields):
    """Sets the fields of a (possibly partial) dict on a protobuf message; returns it."""
    for name, value in fields.items():
        field = message.DESCRIPTOR.fields_by_name[name]
        target = getattr(message, name)
        if field.message_type is not None and field.message_type.GetOptions().map_entry:
            for key, item in value.items():
                fill(target[key], item)
        elif field.label == field.LABEL_REPEATED:
            for item in value:
                if field.message_type is not None:
                    fill(target.add(), item)
                else:
                    target.append(item)
        elif field.message_type is not None:
            if value is not None:
                target.SetInParent()
                fill(target, value)
        else:
            setattr(message, name, value)
    return message


def canon(value):
    """Floats by their bits, so NaN equals NaN and -0.0 differs from 0.0."""
    if isinstance(value, float):
        return ("float", struct.pack("<d", value).hex())
    if isinstance(value, dict):
        return {key: canon(item) for key, item in value.items()}
    if isinstance(value, list):
        return [canon(item) for item in value]
    return value


def check_both_ways(pb, name, fields):
    """Our encoding equals protobuf's, and each side decodes the other's bytes alike."""
    theirs = fill(getattr(pb, name)(), fields)
    their_bytes = theirs.SerializeToString(deterministic=True)
    our_bytes = testing.proto_encode(name, fields)
    assert our_bytes == their_bytes
    assert canon(testing.proto_decode(name, their_bytes)) == canon(to_dict(theirs))
    parsed = getattr(pb, name).FromString(our_bytes)
    assert canon(to_dict(parsed)) == canon(testing.proto_decode(name, our_bytes))


# ---- Hand-picked messages

METADATA = {"fields": {
    "genre": {"string_value": "drama"},
    "year": {"number_value": 2019.0},
    "rating": {"number_value": -0.0},
    "big": {"number_value": math.inf},
    "nothing": {"null_value": 0},
    "flag": {"bool_value": False},
    "tags": {"list_value": {"values": [{"string_value": ""}, {"bool_value": True},
                                       {"list_value": {"values": []}}]}},
    "nested": {"struct_value": {"fields": {"caf\u00e9": {"number_value": 1.5},
                                           "": {"struct_value": {"fields": {}}}}}},
    "\U0001f600": {"string_value": "\u2713"},
}}
SPARSE = {"indices": [0, 127, 128, 16383, 16384, 2**32 - 1], "values": [0.5, -2.0, 1e-45, 3e38,
                                                                      -0.0, 1.0]}
VECTOR = {"id": "v1", "values": [0.1, -0.2, 3.5], "metadata": METADATA, "sparse_values": SPARSE}
MATCH = {"id": "m", "score": 0.875, "values": [1.0, 2.0], "metadata": METADATA,
         "sparse_values": {"indices": [], "values": []}}

SAMPLES = [
    ("UpsertRequest", {}),
    ("UpsertRequest", {"vectors": [VECTOR, {}, {"id": "only"}], "namespace": "ns"}),
    ("UpsertRequest", {"vectors": [{"id": "e", "metadata": {"fields": {}}}]}),
    ("DeleteRequest", {"ids": ["a", "", "a"], "delete_all": True, "namespace": "n",
                       "filter": METADATA}),
    ("DeleteRequest", {"filter": {"fields": {}}}),
    ("FetchRequest", {"ids": ["a", "", "a"], "namespace": "\u00e9"}),
    ("QueryRequest", {"top_k": 10}),
    ("QueryRequest", {"namespace": "n", "top_k": 2**32 - 1, "filter": METADATA,
                      "include_values": True, "include_metadata": True,
                      "queries": [{"values": [1.0], "top_k": 3, "namespace": "q",
                                   "filter": {"fields": {}}, "sparse_values": SPARSE}, {}],
                      "vector": [0.25] * 300, "id": "x", "sparse_vector": SPARSE}),
    ("UpdateRequest", {"id": "u", "values": [1.0], "set_metadata": METADATA, "namespace": "n",
                       "sparse_values": SPARSE}),
    ("UpdateRequest", {"id": "u", "set_metadata": {"fields": {}}}),
    ("DescribeIndexStatsRequest", {}),
    ("DescribeIndexStatsRequest", {"filter": METADATA}),
    ("UpsertResponse", {"upserted_count": 3}),
    ("UpsertResponse", {"upserted_count": 0}),
    ("FetchResponse", {"vectors": {"v1": VECTOR, "": {}, "z": {"id": "z"}}, "namespace": "ns"}),
    ("QueryResponse", {"results": [{"matches": [MATCH], "namespace": "r"}, {}],
                       "matches": [MATCH, {}, {"score": -0.0}], "namespace": "n"}),
    ("DescribeIndexStatsResponse", {"namespaces": {"": {}, "a": {"vector_count": 7}},
                                    "dimension": 1536, "index_fullness": 0.5,
                                    "total_vector_count": 7}),
    ("DeleteResponse", {}),
    ("UpdateResponse", {}),
    ("Struct", METADATA),
    ("Value", {"list_value": {"values": [{"null_value": 0}, {}]}}),
    ("ListValue", {"values": [{"number_value": math.nan}, {"struct_value": METADATA}]}),
]


@pytest.mark.parametrize("name,fields", SAMPLES, ids=[f"{s[0]}-{i}" for i, s in
                                                      enumerate(SAMPLES)])
def test_hand_picked_messages(pb, name, fields):
    check_both_ways(pb, name, fields)


# ---- Random messages

def random_text(rng):
    alphabet = ["a", "b", "\u00e9", "\u4e2d", "\U0001f600", " ", "\x00", "\"", "\\"]
    return "".join(rng.choice(alphabet) for _ in range(rng.randrange(0, 6)))


def random_f32(rng):
    # Every bit pattern, NaN payloads included, as protobuf's float fields hold them.
    if rng.random() < 0.2:
        return rng.choice([0.0, -0.0, math.inf, -math.inf, 1.0])
    return struct.unpack("<f", rng.randbytes(4))[0]


def random_value(rng, depth):
    kinds = ["null", "number", "string", "bool", "none"] + (["struct", "list"] if depth else [])
    kind = rng.choice(kinds)
    if kind == "null":
        return {"null_value": 0}
    if kind == "number":
        return {"number_value": struct.unpack("<d", rng.randbytes(8))[0]}
    if kind == "string":
        return {"string_value": random_text(rng)}
    if kind == "bool":
        return {"bool_value": rng.random() < 0.5}
    if kind == "struct":
        return {"struct_value": random_struct(rng, depth - 1)}
    if kind == "list":
        return {"list_value": {"values": [random_value(rng, depth - 1)
                                          for _ in range(rng.randrange(0, 4))]}}
    return {}


def random_struct(rng, depth=3):
    return {"fields": {random_text(rng): random_value(rng, depth)
                       for _ in range(rng.randrange(0, 4))}}


def maybe(rng, make):
    return make() if rng.random() < 0.6 else None


def random_sparse(rng):
    count = rng.randrange(0, 5)
    return {"indices": [rng.randrange(0, 2**32) for _ in range(count)],
            "values": [random_f32(rng) for _ in range(rng.randrange(0, 5))]}


def random_floats(rng):
    return [random_f32(rng) for _ in range(rng.choice([0, 1, 3, 40]))]


def random_vector(rng):
    return {"id": random_text(rng), "values": random_floats(rng),
            "metadata": maybe(rng, lambda: random_struct(rng)),
            "sparse_values": maybe(rng, lambda: random_sparse(rng))}


def random_match(rng):
    return {"id": random_text(rng), "score": random_f32(rng), "values": random_floats(rng),
            "metadata": maybe(rng, lambda: random_struct(rng)),
            "sparse_values": maybe(rng, lambda: random_sparse(rng))}


def random_message(rng):
    name = rng.choice(["UpsertRequest", "QueryRequest", "UpdateRequest", "DeleteRequest",
                       "FetchResponse", "QueryResponse", "DescribeIndexStatsResponse"])
    if name == "UpsertRequest":
        fields = {"vectors": [random_vector(rng) for _ in range(rng.randrange(0, 4))],
                  "namespace": random_text(rng)}
    elif name == "QueryRequest":
        fields = {"namespace": random_text(rng), "top_k": rng.randrange(0, 2**32),
                  "filter": maybe(rng, lambda: random_struct(rng)),
                  "include_values": rng.random() < 0.5, "include_metadata": rng.random() < 0.5,
                  "vector": random_floats(rng), "id": random_text(rng),
                  "sparse_vector": maybe(rng, lambda: random_sparse(rng))}
    elif name == "UpdateRequest":
        fields = {"id": random_text(rng), "values": random_floats(rng),
                  "set_metadata": maybe(rng, lambda: random_struct(rng)),
                  "namespace": random_text(rng),
                  "sparse_values": maybe(rng, lambda: random_sparse(rng))}
    elif name == "DeleteRequest":
        fields = {"ids": [random_text(rng) for _ in range(rng.randrange(0, 4))],
                  "delete_all": rng.random() < 0.5, "namespace": random_text(rng),
                  "filter": maybe(rng, lambda: random_struct(rng))}
    elif name == "FetchResponse":
        fields = {"vectors": {random_text(rng): random_vector(rng)
                              for _ in range(rng.randrange(0, 4))},
                  "namespace": random_text(rng)}
    elif name == "QueryResponse":
        fields = {"results": [{"matches": [random_match(rng)], "namespace": random_text(rng)}
                              for _ in range(rng.randrange(0, 2))],
                  "matches": [random_match(rng) for _ in range(rng.randrange(0, 4))],
                  "namespace": random_text(rng)}
    else:
        fields = {"namespaces": {random_text(rng): {"vector_count": rng.randrange(0, 2**32)}
                                 for _ in range(rng.randrange(0, 4))},
                  "dimension": rng.randrange(0, 2**32), "index_fullness": random_f32(rng),
                  "total_vector_count": rng.randrange(0, 2**32)}
    return name, fields


def test_random_messages_agree(pb):
    rng = random.Random(20240607)
    for _ in range(400):
        name, fields = random_message(rng)
        check_both_ways(pb, name, fields)


# ---- What only other encoders write

def test_unpacked_repeated_fields_decode_like_packed(pb):
    match = {"id": "m", "score": 1.0, "values": [1.0, 2.0, 3.0],
             "sparse_values": {"indices": [1, 300, 2**32 - 1], "values": [0.5, 0.25]}}
    unpacked = fill(pb.UnpackedQueryResponse(), {"matches": [match, match]}).SerializeToString()
    packed = fill(pb.QueryResponse(), {"matches": [match, match]}).SerializeToString()
    assert unpacked != packed
    expected = to_dict(pb.QueryResponse.FromString(unpacked))
    assert testing.proto_decode("QueryResponse", unpacked) == expected
    assert testing.proto_decode("QueryResponse", packed) == expected
    assert expected["matches"][0]["values"] == [1.0, 2.0, 3.0]


def test_explicit_map_entries(pb):
    entries = fill(pb.FetchResponseEntries(), {"vectors": [
        {"key": "a", "value": {"id": "first"}},
        {"key": "a", "value": {"id": "second", "values": [1.0, 2.0]}},
        {"value": {"id": "no key"}},
        {"key": "no value"},
        {},
        {"key": "b", "value": {"id": "b", "values": [4.0]}},
    ], "namespace": "ns"}).SerializeToString()
    ours = testing.proto_decode("FetchResponse", entries)
    assert ours == to_dict(pb.FetchResponse.FromString(entries))
    assert ours["vectors"]["a"]["id"] == "second"
    assert ours["vectors"][""] == {"id": "", "values": [], "metadata": None,
                                   "sparse_values": None}
    assert ours["vectors"]["no value"]["id"] == ""

    struct_entries = fill(pb.StructEntries(), {"fields": [
        {"key": "k", "value": {"number_value": 1.0}},
        {"key": "k", "value": {"string_value": "later"}},
        {"key": "empty"},
        {"value": {"bool_value": True}},
    ]}).SerializeToString()
    ours = testing.proto_decode("Struct", struct_entries)
    assert ours == to_dict(pb.Struct.FromString(struct_entries))
    assert ours["fields"] == {"k": {"string_value": "later"}, "empty": {},
                              "": {"bool_value": True}}


def test_unknown_fields_are_skipped(pb):
    extras = {"id": "m", "score": 0.5, "metadata": {"fields": {"x": {"number_value": 1.0}}},
              "note": "ignored", "stamps": [1, 2**64 - 1],
              "legacy": {"a": "old", "inner": [{"b": 1}, {"b": 2**63}]},
              "delta": -5, "flags": 7}
    reply = fill(pb.QueryResponseWithExtras(), {
        "matches": [extras, {"id": "n"}],
        "skipped": {"matches": [{"id": "deep", "metadata": METADATA}]},
        "ratio": 0.5}).SerializeToString()
    ours = testing.proto_decode("QueryResponse", reply)
    assert canon(ours) == canon(to_dict(pb.QueryResponse.FromString(reply)))
    assert [match["id"] for match in ours["matches"]] == ["m", "n"]

    upsert = fill(pb.UpsertResponseWithExtras(), {
        "upserted_count": 12, "blob": b"\xff" * 300, "old": {"x": "y"},
        "wide": 2**64 - 1}).SerializeToString()
    assert testing.proto_decode("UpsertResponse", upsert) == {"upserted_count": 12}
    for empty in ("DeleteResponse", "UpdateResponse"):
        assert testing.proto_decode(empty, upsert) == {}
        assert testing.proto_decode(empty, reply) == {}


def test_nested_metadata_from_protobuf(pb):
    def nested(depth):
        fields = {"leaf": {"number_value": 1.0}}
        for _ in range(depth - 1):
            fields = {"k": {"struct_value": {"fields": fields}}}
        return {"fields": fields}

    ok = fill(pb.QueryResponse(), {"matches": [{"metadata": nested(33)}]}).SerializeToString()
    assert testing.proto_decode("QueryResponse", ok) == to_dict(pb.QueryResponse.FromString(ok))

    too_deep = fill(pb.QueryResponse(),
                    {"matches": [{"metadata": nested(34)}]}).SerializeToString()
    with pytest.raises(ValueError) as info:
        testing.proto_decode("QueryResponse", too_deep)
    assert str(info.value) == (FAIL + "Value.kind: Struct.fields: " * 33 +
                               "ScoredVector.metadata: QueryResponse.matches: "
                               "recursion limit reached")


def test_upserted_count_keeps_the_low_32_bits(pb):
    wide = pb.UpsertResponseWide(upserted_count=2**32 + 5).SerializeToString()
    assert testing.proto_decode("UpsertResponse", wide) == {"upserted_count": 5}
    assert pb.UpsertResponse.FromString(wide).upserted_count == 5


def test_decode_error_texts(pb):
    bad_id = fill(pb.FetchResponseWithBytes(), {"vectors": [
        {"key": "v", "value": {"id": b"a\xffb"}}]}).SerializeToString()
    as_bytes = pb.UpsertResponseAsBytes(upserted_count=b"\x05").SerializeToString()
    cases = [
        ("FetchResponse", bad_id, "Vector.id: FetchResponse.vectors: invalid string value: data "
                                  "is not UTF-8 encoded"),
        ("UpsertResponse", as_bytes, "UpsertResponse.upserted_count: invalid wire type: "
                                     "LengthDelimited (expected Varint)"),
        ("UpsertResponse", b"\x08", "UpsertResponse.upserted_count: invalid varint"),
        ("QueryResponse", b"\x12\x02\x0a\x05abcde", "QueryResponse.matches: delimited length "
                                                     "exceeded"),
        ("DescribeIndexStatsResponse", b"\x0a\x04\x12\x02\x08\x80",
         "NamespaceSummary.vector_count: DescribeIndexStatsResponse.namespaces: invalid varint"),
        ("UpdateResponse", b"\x00", "invalid tag value: 0"),
    ]
    for name, data, text in cases:
        with pytest.raises(ValueError) as info:
            testing.proto_decode(name, data)
        assert str(info.value) == FAIL + text


# ---- The upsert written straight from records

def sorted_metadata(value):
    """Dict keys in ascending order at every level, as the SDK's metadata maps keep them."""
    if isinstance(value, dict):
        return {key: sorted_metadata(value[key]) for key in sorted(value)}
    if isinstance(value, list):
        return [sorted_metadata(item) for item in value]
    return value


def test_upsert_from_records_matches_protobuf(pb):
    metadata = sorted_metadata({"genre": "drama", "year": 2019, "score": -0.5, "seen": True,
                                "tags": ["a", 1, False, None, {"z": [], "y": {}}],
                                "nested": {"b": {"c": "d"}, "a": 1e300}, "": None})
    records = [
        ("v1", [0.1, 0.2, 0.3], metadata, ([1, 5, 2**31], [0.5, 0.25, 1.0])),
        ("", [], None, None),
        ("v3", [1.0] * 1000, {}, ([], [])),
        ("v4", [], None, ([7], [])),
    ]
    ours = testing.proto_encode_upsert_records(records, "films")

    request = pb.UpsertRequest(namespace="films")
    for id_, values, meta, sparse in records:
        vector = request.vectors.add(id=id_, values=values)
        if meta is not None:
            vector.metadata.SetInParent()
            vector.metadata.update(meta)
        if sparse is not None:
            vector.sparse_values.SetInParent()
            vector.sparse_values.indices.extend(sparse[0])
            vector.sparse_values.values.extend(sparse[1])
    assert ours == request.SerializeToString(deterministic=True)
    assert testing.proto_encode_upsert_records([], "") == b""
