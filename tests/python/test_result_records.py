"""QueryResult, NamespaceStats, IndexStats and UpsertResponse as Python sees them."""
import re

import pytest

import _larkspan_testing as testing
import larkspan
from larkspan import SparseValues


def test_query_result_repr_and_dict():
    result = testing.make_query_result("a", 0.5, metadata={"genre": "drama"})
    assert repr(result) == ("QueryResult:\n"
                            "  id: a\n"
                            "  score: 0.5\n"
                            "  values: None\n"
                            "  sparse_values: None\n"
                            "  metadata:\n"
                            "    genre: drama\n")
    assert result.to_dict() == {"id": "a", "score": 0.5, "values": None, "sparse_values": None,
                                "metadata": {"genre": "drama"}}
    assert list(result.to_dict()) == ["id", "score", "values", "sparse_values", "metadata"]


def test_query_result_attributes():
    result = testing.make_query_result("m", 0.9, [1, 2, 3, 4, 5, 6], SparseValues([5], [0.1]),
                                       {"b": 1, "a": [True, "x"]})
    assert result.id == "m"
    assert result.score == 0.8999999761581421  # the 32-bit score, widened
    assert result.values == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]
    assert result.values is not result.values
    assert isinstance(result.sparse_values, larkspan.SparseValues)
    assert result.sparse_values is not result.sparse_values
    assert result.sparse_values.values == [0.10000000149011612]
    assert list(result.metadata) == ["a", "b"]
    metadata = result.metadata
    metadata["a"].append("changed")
    assert result.metadata == {"a": [True, "x"], "b": 1.0}
    assert result.to_dict()["sparse_values"] == {"indices": [5], "values": [0.10000000149011612]}
    assert repr(result) == ("QueryResult:\n"
                            "  id: m\n"
                            "  score: 0.8999999761581421\n"
                            "  values: [1.0, 2.0, 3.0, 4.0, 5.0]...\n"
                            "  sparse_values:\n"
                            "    indices: [5]\n"
                            "    values: [0.10000000149011612]\n"
                            "  metadata:\n"
                            "    a: [True, 'x']\n"
                            "    b: 1.0\n")
    for attr in ("id", "score", "values", "sparse_values", "metadata"):
        with pytest.raises(AttributeError):
            setattr(result, attr, None)


def test_query_result_with_empty_optional_fields_present():
    result = testing.make_query_result("a", 0.0, [], SparseValues([], []), {})
    assert result.to_dict() == {"id": "a", "score": 0.0, "values": [],
                                "sparse_values": {"indices": [], "values": []}, "metadata": {}}
    assert repr(result) == ("QueryResult:\n  id: a\n  score: 0.0\n  values: []\n"
                            "  sparse_values:\n    indices: []\n    values: []\n  metadata:\n")


def test_index_stats_repr_follows_the_namespace_order():
    stats = testing.make_index_stats({"": 10, "ns1": 2}, 8, 0.0, 12)
    blocks = {"": "    :\n      vector_count: 10\n", "ns1": "    ns1:\n      vector_count: 2\n"}
    order = list(stats.namespaces)
    assert sorted(order) == ["", "ns1"]
    assert repr(stats) == ("Index statistics:\n  namespaces:\n" + "".join(blocks[n] for n in order)
                           + "  dimension: 8\n  index_fullness: 0.0\n  total_vector_count: 12\n")


def test_index_stats_attributes_and_dict():
    stats = testing.make_index_stats({f"ns{i}": i for i in range(50)}, 4294967295, 0.1,
                                     4294967295)
    namespaces = stats.namespaces
    assert all(type(v) is larkspan.NamespaceStats for v in namespaces.values())
    assert {name: v.vector_count for name, v in namespaces.items()} == {
        f"ns{i}": i for i in range(50)}
    assert stats.namespaces["ns3"] is not namespaces["ns3"]
    as_dict = stats.to_dict()
    assert list(as_dict) == ["namespaces", "dimension", "index_fullness", "total_vector_count"]
    assert as_dict["namespaces"] == {name: v.to_dict() for name, v in namespaces.items()}
    assert all(type(v) is dict for v in as_dict["namespaces"].values())
    # One record lists its namespaces in one order everywhere.
    assert list(as_dict["namespaces"]) == list(namespaces) == list(stats.namespaces)
    printed = re.findall(r"^    (\w+):$", repr(stats), re.MULTILINE)
    assert printed == list(namespaces)
    assert stats.dimension == 4294967295 and stats.total_vector_count == 4294967295
    assert stats.index_fullness == 0.10000000149011612
    assert "  index_fullness: 0.10000000149011612\n" in repr(stats)


def test_index_stats_without_namespaces():
    stats = testing.make_index_stats({}, 3, 0.5, 0)
    assert stats.namespaces == {}
    assert repr(stats) == ("Index statistics:\n  namespaces:\n  dimension: 3\n"
                           "  index_fullness: 0.5\n  total_vector_count: 0\n")


def test_namespace_stats():
    entry = testing.make_index_stats({"a": 7}, 1, 0.0, 7).namespaces["a"]
    assert entry.vector_count == 7
    assert entry.to_dict() == {"vector_count": 7}
    assert re.fullmatch(r"<builtins\.NamespaceStats object at 0x[0-9a-f]+>", repr(entry))


def test_upsert_response():
    response = testing.make_upsert_response(3)
    assert type(response).__name__ == "UpsertResponse"
    assert response.upserted_count == 3
    assert response.to_dict() == {"upserted_count": 3}
    assert repr(response) == "UpsertResponse:\n  upserted_count: 3\n"
    assert testing.make_upsert_response(4294967295).upserted_count == 4294967295
    with pytest.raises(AttributeError):
        response.upserted_count = 1
