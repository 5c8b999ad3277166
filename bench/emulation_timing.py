"""How long the local emulation takes for a user's realistic test sizes: upserts of 500 numpy
rows of 1,536 dimensions, and queries (top_k 10; plain, and with metadata and a filter) over
10,000 of them.

Run it through the run command, as a user's program runs:
    scripts/run_example.sh bench/emulation_timing.py [--rounds N]
Prints the wall time of each call, as the program sees it (client and emulation); checks no
figure.
"""
import argparse
import statistics
import sys
import time

import numpy

import larkspan

DIMENSION = 1536
BATCH = 500
TOTAL = 10_000
GENRES = ("drama", "comedy", "news", "documentary")
FILTER = {"genre": {"$in": ["drama", "news"]}, "year": {"$gte": 1990}}


def timed(call):
    start = time.perf_counter()
    result = call()
    return time.perf_counter() - start, result


def figures(label, seconds):
    ms = sorted(s * 1000 for s in seconds)
    print(f"{label}: median {statistics.median(ms):.1f} ms, min {ms[0]:.1f} ms, "
          f"max {ms[-1]:.1f} ms ({len(ms)} calls)", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=20, help="queries of each kind")
    args = parser.parse_args()

    rng = numpy.random.default_rng(7)
    matrix = rng.standard_normal((TOTAL, DIMENSION), dtype=numpy.float32)
    ids = [f"doc-{n}" for n in range(TOTAL)]
    metadata = [{"genre": GENRES[n % len(GENRES)], "year": 1950 + n % 70} for n in range(TOTAL)]

    client = larkspan.Client()
    name = "emulation-timing"
    index = client.create_index(name, DIMENSION, metric="cosine", timeout=120)
    try:
        upserts = []
        for start in range(0, TOTAL, BATCH):
            rows = list(zip(ids[start:start + BATCH], matrix[start:start + BATCH],
                            metadata[start:start + BATCH]))
            seconds, response = timed(lambda: index.upsert(rows))
            if response.upserted_count != len(rows):
                sys.exit(f"upserted {response.upserted_count} of {len(rows)} vectors")
            upserts.append(seconds)
        figures(f"upsert of {BATCH} x {DIMENSION} numpy rows", upserts)

        queries = rng.standard_normal((args.rounds, DIMENSION), dtype=numpy.float32)
        plain, filtered = [], []
        for row in queries:
            plain.append(timed(lambda: index.query(10, values=row))[0])
            filtered.append(timed(lambda: index.query(10, values=row, include_metadata=True,
                                                      filter=FILTER))[0])
        figures(f"query over {TOTAL} x {DIMENSION}, top_k 10", plain)
        figures(f"query over {TOTAL} x {DIMENSION}, top_k 10, metadata, filter", filtered)
    finally:
        client.delete_index(name, timeout=60)


if __name__ == "__main__":
    main()
