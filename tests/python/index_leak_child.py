"""Runs a thousand calls of one Index method against the fake "leaks", twice, and prints, as
JSON, how much reference counts, Python allocations, the C heap and the resident size grew in the
round that grew them least.

Run as its own process with MALLOC_ARENA_MAX=1, so that the C heap of every thread (the
runtimes' workers too) is in the one arena that mallinfo2 reports.
Usage: index_leak_child.py METHOD
"""
import asyncio
import ctypes
import gc
import json
import os
import sys
import tracemalloc

import larkspan

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

CALLS = 1000
DIMENSION = 1024

VALUES = [float(i % 7) for i in range(DIMENSION)]
SPARSE = larkspan.SparseValues([1, 2, 3], [0.1, 0.2, 0.3])
FILTER = {"genre": {"$in": ["drama", "comedy"]}, "year": {"$gte": 2000}}
IDS = ["a", "b", "missing"]
ITEMS = [("a", VALUES, {"genre": "drama", "year": 2001}),
         {"id": "b", "values": VALUES, "sparse_values": {"indices": [1], "values": [0.5]}},
         larkspan.Vector("c", VALUES, SPARSE, {"tags": ["x", "y"]})]


def expect(error, call, *args):
    try:
        call(*args)
    except error:
        return
    raise AssertionError(f"{error.__name__} expected")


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
    "query_error": lambda index: expect(ValueError, index.query, 0),
    "argument_error": lambda index: expect(TypeError, index.fetch, [1]),
    "status_error": lambda index: expect(larkspan.LarkspanOpError, index.fetch, IDS, "fail"),
}


def repeat(call):
    def run(index, count):
        for _ in range(count):
            call(index)
    return run


def async_upserts(index, count):
    # One loop for all calls: a loop's own set-up and tear-down would drown the measure.
    async def go():
        for _ in range(count):
            assert (await index.upsert(ITEMS, async_req=True)).upserted_count == 3
    asyncio.run(go())


RUNS = {name: repeat(call) for name, call in CALLS_BY_METHOD.items()}
RUNS["upsert_async"] = async_upserts


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


def heap_in_use():
    if os.environ.get("LARKSPAN_LEAK_CHILD_SANITIZED"):
        return 0
    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def rss_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def main():
    method = sys.argv[1]
    run = RUNS[method]
    client = larkspan.Client(api_key=harness.API_KEY, region=harness.DEFAULT_REGION,
                             project_id=harness.PROJECT)
    index = client.Index("leaks")
    index.upsert(ITEMS, namespace="n")
    tracked = [VALUES, SPARSE, FILTER, IDS, ITEMS, index]
    run(index, 200)  # warm-up: caches, the bridge runtime, allocator pools
    # Two measured rounds, each judged by its growth: a leak grows both, while the free lists
    # and caches that the calls' timing fills (objects made on the bridge's thread, say) settle
    # in the first.
    rounds = [measure(index, run, tracked) for _ in range(2)]
    print(json.dumps({key: min((grown[key] for grown in rounds), key=abs_total)
                      for key in rounds[0]}))


def abs_total(value):
    return sum(abs(v) for v in value) if isinstance(value, list) else value


def measure(index, run, tracked):
    gc.collect()
    refcounts = [sys.getrefcount(obj) for obj in tracked]
    blocks, heap, rss = sys.getallocatedblocks(), heap_in_use(), rss_bytes()
    tracemalloc.start()
    traced = tracemalloc.get_traced_memory()[0]
    run(index, CALLS)
    gc.collect()
    traced_growth = tracemalloc.get_traced_memory()[0] - traced
    tracemalloc.stop()
    gc.collect()
    after = [sys.getrefcount(obj) for obj in tracked]
    return {
        "refcounts": [now - before for now, before in zip(after, refcounts)],
        "traced": traced_growth,
        "blocks": sys.getallocatedblocks() - blocks,
        "heap": heap_in_use() - heap,
        "rss": rss_bytes() - rss,
    }

if __name__ == "__main__":
    main()
