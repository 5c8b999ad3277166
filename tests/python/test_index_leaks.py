"""A thousand calls of each Index method leave reference counts, Python allocations and the
process's memory flat."""
import asyncio
import gc
import os
import sys
import tracemalloc

import larkspan
import pytest

from index_support import make_client

CALLS = 1000
DIMENSION = 1024  # big enough that a leaked copy of the values shows in the resident size
# A leak of one object per call is 1000 blocks; a leaked copy of the values 4 MB.
BLOCK_TOLERANCE = 300
TRACED_TOLERANCE = 200_000
RSS_TOLERANCE = 3 * 1024 * 1024

SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "") or os.environ.get(
    "PYTHONMALLOC") == "malloc"


def rss_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.fixture(scope="module")
def served(sandbox_session):
    import harness
    fake = harness.VectorServiceFake(sandbox_session, "leaks", dimension=DIMENSION)
    client = make_client()
    index = client.Index("leaks")
    yield fake, index
    del index, client
    fake.stop()


VALUES = [float(i % 7) for i in range(DIMENSION)]
SPARSE = larkspan.SparseValues([1, 2, 3], [0.1, 0.2, 0.3])
FILTER = {"genre": {"$in": ["drama", "comedy"]}, "year": {"$gte": 2000}}
IDS = ["a", "b", "missing"]
ITEMS = [("a", VALUES, {"genre": "drama", "year": 2001}),
         {"id": "b", "values": VALUES, "sparse_values": {"indices": [1], "values": [0.5]}},
         larkspan.Vector("c", VALUES, SPARSE, {"tags": ["x", "y"]})]


def async_upserts(index, count):
    # One loop for all calls: a loop's own set-up and tear-down would drown the measure.
    async def go():
        for _ in range(count):
            assert (await index.upsert(ITEMS, async_req=True)).upserted_count == 3
    asyncio.run(go())


def repeat(call):
    def run(index, count):
        for _ in range(count):
            call(index)
    return run


CALLS_BY_METHOD = {
    "upsert": lambda index: index.upsert(ITEMS, namespace="n"),
    "query": lambda index: index.query(3, values=VALUES, sparse_values=SPARSE, namespace="n",
                                       filter=FILTER, include_values=True,
                                       include_metadata=True),
    "query_by_id": lambda index: index.query_by_id("a", 3, "n", FILTER, True, True),
    "describe_index_stats": lambda index: index.describe_index_stats(FILTER),
    "fetch": lambda index: index.fetch(IDS, "n"),
    "update": lambda index: index.update("a", VALUES, SPARSE, {"year": 2002}, "n"),
    "delete": lambda index: index.delete(["zz"], "n"),
    "delete_by_metadata": lambda index: index.delete_by_metadata({"year": 1900}, "n"),
    "delete_all": lambda index: index.delete_all("empty"),
    "query_error": lambda index: pytest.raises(ValueError, index.query, 0),
    "argument_error": lambda index: pytest.raises(TypeError, index.fetch, [1]),
}
RUNS = {name: repeat(call) for name, call in CALLS_BY_METHOD.items()}
RUNS["upsert_async"] = async_upserts


@pytest.mark.parametrize("method", list(RUNS))
def test_calls_do_not_leak(served, method):
    fake, index = served
    run = RUNS[method]
    index.upsert(ITEMS, namespace="n")
    tracked = [VALUES, SPARSE, FILTER, IDS, ITEMS, index]
    run(index, 100)  # warm-up: caches, the bridge runtime, allocator pools
    gc.collect()
    refcounts = [sys.getrefcount(obj) for obj in tracked]
    blocks = sys.getallocatedblocks()
    rss = rss_bytes()
    tracemalloc.start()
    try:
        traced_before = tracemalloc.get_traced_memory()[0]
        run(index, CALLS)
        gc.collect()
        traced_growth = tracemalloc.get_traced_memory()[0] - traced_before
    finally:
        tracemalloc.stop()
    gc.collect()
    assert [sys.getrefcount(obj) for obj in tracked] == refcounts
    assert traced_growth < TRACED_TOLERANCE, traced_growth
    assert sys.getallocatedblocks() - blocks < BLOCK_TOLERANCE
    if not SANITIZED:  # the sanitizer's quarantine holds freed memory back
        assert rss_bytes() - rss < RSS_TOLERANCE, rss_bytes() - rss
    fake.clear_requests()
