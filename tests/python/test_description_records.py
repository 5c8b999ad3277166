"""Db and Collection as Python sees them."""
import pytest

import _larkspan_testing as testing

DB_REPR = ("Index config:\n"
           "  name: idx\n"
           "  dimension: 8\n"
           "  replicas: 1\n"
           "  shards: 1\n"
           "  pod_type: p1.x1\n"
           "  metric: cosine\n"
           "  pods: None\n"
           "  source_collection: None\n"
           "  metadata_config:\n"
           "    indexed: ['genre']\n"
           "  status: Ready\n")


def test_db_repr_and_dict_in_their_own_order():
    db = testing.make_db("idx", 8, metric="cosine", replicas=1, shards=1,
                         metadata_config={"indexed": ["genre"]}, pod_type="p1.x1", status="Ready")
    assert type(db).__name__ == "Db"
    assert repr(db) == DB_REPR
    assert str(db) == DB_REPR
    as_dict = db.to_dict()
    assert list(as_dict) == ["name", "dimension", "replicas", "shards", "pod_type", "metric",
                             "pods", "source_collection", "metadata_config", "status"]
    assert as_dict == {"name": "idx", "dimension": 8, "replicas": 1, "shards": 1,
                       "pod_type": "p1.x1", "metric": "cosine", "pods": None,
                       "source_collection": None, "metadata_config": {"indexed": ["genre"]},
                       "status": "Ready"}


def test_db_attributes():
    db = testing.make_db("i", -1, "dotproduct", 2, 3, 4, "col", {"b": ["x"], "a": []}, "s1",
                         "Initializing")
    assert (db.name, db.dimension, db.metric, db.replicas, db.shards, db.pods) == (
        "i", -1, "dotproduct", 2, 3, 4)
    assert (db.source_collection, db.pod_type, db.status) == ("col", "s1", "Initializing")
    assert db.metadata_config == {"a": [], "b": ["x"]}
    assert list(db.metadata_config) == ["a", "b"]
    config = db.metadata_config
    config["a"].append("changed")
    assert db.metadata_config["a"] == []
    for attr in ("name", "dimension", "metadata_config", "status"):
        with pytest.raises(AttributeError):
            setattr(db, attr, None)


def test_db_with_everything_absent():
    db = testing.make_db("idx", 0)
    for attr in ("metric", "replicas", "shards", "pods", "source_collection", "metadata_config",
                 "pod_type", "status"):
        assert getattr(db, attr) is None
    assert repr(db) == ("Index config:\n  name: idx\n  dimension: 0\n  replicas: None\n"
                        "  shards: None\n  pod_type: None\n  metric: None\n  pods: None\n"
                        "  source_collection: None\n  metadata_config: None\n  status: None\n")


def test_db_metadata_config_keys_sorted_and_long_lists_cut_in_print():
    names = ["a", "b", "c", "d", "e", "f"]
    db = testing.make_db("idx", 8, metadata_config={"z": names, "m": names[:5], "a": []})
    assert list(db.metadata_config) == ["a", "m", "z"]
    assert list(db.to_dict()["metadata_config"]) == ["a", "m", "z"]
    assert db.metadata_config["z"] == names and db.to_dict()["metadata_config"]["z"] == names
    assert ("  metadata_config:\n"
            "    a: []\n"
            "    m: ['a', 'b', 'c', 'd', 'e']\n"
            "    z: ['a', 'b', 'c', 'd', 'e']...\n") in repr(db)


def test_collection():
    collection = testing.make_collection("c", "idx", 10, 2048, "Ready")
    assert type(collection).__name__ == "Collection"
    assert (collection.name, collection.source, collection.vector_count, collection.size,
            collection.status) == ("c", "idx", 10, 2048, "Ready")
    assert list(collection.to_dict()) == ["name", "source", "vector_count", "size", "status"]
    assert repr(collection) == ("Collection:\n  name: c\n  source: idx\n  vector_count: 10\n"
                                "  size: 2048\n  status: Ready\n")
    sparse = testing.make_collection("c", "")
    assert (sparse.vector_count, sparse.size, sparse.status) == (None, None, None)
    assert sparse.to_dict() == {"name": "c", "source": "", "vector_count": None, "size": None,
                                "status": None}
    with pytest.raises(AttributeError):
        sparse.name = "x"
