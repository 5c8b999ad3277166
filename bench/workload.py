"""The benchmark's workload: the same vectors, metadata and query for every client."""
import numpy

COUNT = 1000
DIMENSION = 1536
NAMESPACE = "ns"
TOP_K = 10
METADATA = {"genre": "drama", "year": 2020}
UPSERT_WARMUP, UPSERT_CALLS = 2, 10
QUERY_WARMUP, QUERY_CALLS = 20, 300
PAUSE = 0.001  # seconds before each call whose latency is timed


def matrix():
    return numpy.random.default_rng(7).random((COUNT, DIMENSION), dtype=numpy.float32)


def upsert_items(form):
    """(id, values, metadata) per vector; values are Python lists or rows of a float32 matrix."""
    values = matrix()
    rows = values.tolist() if form == "lists" else list(values)
    return [(f"v{i}", row, dict(METADATA)) for i, row in enumerate(rows)]


def query_values(form):
    row = numpy.random.default_rng(11).random(DIMENSION, dtype=numpy.float32)
    return row.tolist() if form == "lists" else row
