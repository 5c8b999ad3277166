"""Building, reading, printing and refusing records leaves no objects behind: each failure
path and each conversion balances its references."""
import array
import gc
import tracemalloc

import _larkspan_testing as testing
from larkspan import SparseValues, Vector


def deep(levels):
    value = 1
    for _ in range(levels):
        value = [value]
    return value


def exercise():
    vector = Vector("a", [1.0, 2, 3], SparseValues([1, 2], [0.5]),
                    {"b": [1, "x", {"c": True}], "a": 2.5})
    vector.values, vector.sparse_values, vector.metadata, vector.to_dict(), repr(vector)
    repr(vector.sparse_values)
    Vector("a", array.array("f", [1, 2]))
    Vector("a", memoryview(array.array("d", [1, 2]))[::-1])
    for args in (("a", "abc"), ("a", [1], None, {"k": None}), ("a", [1], {"x": 1}),
                 ("a", [1], None, {"a": deep(300)})):
        try:
            Vector(*args)
        except (TypeError, ValueError):
            pass
    try:
        SparseValues([2**40], [])
    except OverflowError:
        pass
    result = testing.make_query_result("a", 0.5, [1.0], SparseValues([1], [1.0]), {"k": "v"})
    result.values, result.sparse_values, result.metadata, repr(result), result.to_dict()
    stats = testing.make_index_stats({"": 1, "x": 2}, 3, 0.5, 3)
    stats.namespaces, repr(stats), stats.to_dict()
    db = testing.make_db("i", 1, "m", 1, 1, 1, "c", {"a": ["b"]}, "p", "s")
    db.metadata_config, repr(db), db.to_dict()
    collection = testing.make_collection("c", "s", 1, 2, "x")
    repr(collection), collection.to_dict()
    repr(testing.make_upsert_response(1))
    testing.upsert_items([vector, ("a", [1]), ("a", [1], {"k": 1}),
                          {"id": "a", "values": [1], "metadata": {"k": [1]}}])
    for items in ([5], [{"id": "a"}], [{"id": "a", "values": [], "x": 1}],
                  [{"id": "a", "values": [], "sparse_values": {"indices": [], "x": 1}}]):
        try:
            testing.upsert_items(items)
        except ValueError:
            pass


def test_no_growth_over_many_calls():
    for _ in range(50):
        exercise()
    gc.collect()
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(500):
            exercise()
        gc.collect()
        growth = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    # One leaked object per round would be at least 500 * 16 bytes.
    assert growth < 4096
