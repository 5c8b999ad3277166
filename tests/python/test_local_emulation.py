"""The local emulation that scripts/run_example.sh runs programs against: every index created
through its controller is served, with its own dimension and data, and a wrong dimension or a
wrong API key is refused as the service refuses it."""
import math
import os
import subprocess
import sys
from pathlib import Path

import larkspan
import numpy
import pytest

import harness
from emulation import LocalEmulation
from index_support import connection_error, make_client, status_prefix

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "two_indexes.py"
WHOAMI_FAILED = ("`Failed to retrieve the user's project_id using `GET /actions/whoami`. "
                 "Please verify the API key is correct`")


@pytest.fixture
def emulation(sandbox):
    services = LocalEmulation(sandbox)
    yield services
    services.stop()


@pytest.fixture
def client(emulation):
    return larkspan.Client(api_key=harness.API_KEY, region=emulation.region)


def test_two_indexes_example_runs_as_a_user_runs_it(emulation):
    environment = dict(os.environ, **emulation.environment())
    # Under the sanitizer, the exit-time leak scan cannot stop the runtime threads that live
    # until the process ends; the parent test process keeps the scan.
    environment["ASAN_OPTIONS"] = environment.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    result = subprocess.run([sys.executable, str(EXAMPLE)], env=environment, capture_output=True,
                            text=True, timeout=110)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()

    assert "indexes: ['colours', 'tastes']" in lines
    assert [line for line in lines if line.startswith("colours near")] == [
        "colours near (0.9, 0.3, 0.1): orange", "colours near (0.9, 0.3, 0.1): red"]
    assert "tastes near sour: lemon" in lines
    assert "colours: dimension 3, 3 vectors" in lines and "tastes: dimension 5, 3 vectors" in lines
    refusals = {line.partition(": ")[0]: line.partition(": ")[2] for line in lines
                if line.startswith(("5 values", "a 3-value", "a wrong API key"))}
    assert refusals["5 values into the 3-dimensional index"].startswith(
        "LarkspanOpError: " + status_prefix(
            "InvalidArgument", "Vector dimension 5 does not match the dimension of the index 3"))
    assert refusals["a 3-value query of the 5-dimensional index"].startswith(
        "LarkspanOpError: " + status_prefix(
            "InvalidArgument",
            "Query vector dimension 3 does not match the dimension of the index 5"))
    assert refusals["a wrong API key"] == "RuntimeError: " + WHOAMI_FAILED
    assert lines[-1] == "indexes: []"
    assert emulation.controller.state()["indexes"] == {}


def test_each_index_has_its_own_dimension_metric_and_data(client):
    small = client.create_index("small", 2, metric="dotproduct", timeout=-1)
    large = client.create_index("large-one", 7, timeout=-1)
    small.upsert([("a", [1.0, 2.0]), ("b", [3.0, 0.5])], namespace="n")
    large.upsert([("a", [0.0] * 6 + [1.0], {"kind": "large"})])

    assert [m.id for m in small.query(2, values=[1.0, 0.0], namespace="n")] == ["b", "a"]
    assert small.describe_index_stats().dimension == 2
    assert large.describe_index_stats().dimension == 7
    # Another handle, even of another Client, sees the same data.
    other = larkspan.Client(api_key=harness.API_KEY)
    assert other.Index("large-one").fetch(["a"])["a"].metadata == {"kind": "large"}
    assert small.fetch(["a"]).keys() == set()


@pytest.mark.parametrize("call, message", [
    (lambda index: index.upsert([("ok", [0.0, 1.0, 0.0]), ("short", [1.0, 0.0])]),
     "Vector dimension 2 does not match the dimension of the index 3"),
    (lambda index: index.update("a", values=[1.0, 0.0, 0.0, 0.0]),
     "Vector dimension 4 does not match the dimension of the index 3"),
    (lambda index: index.query(1, values=[1.0]),
     "Query vector dimension 1 does not match the dimension of the index 3"),
])
def test_a_wrong_dimension_is_refused_and_changes_nothing(client, call, message):
    index = client.create_index("dims", 3, timeout=-1)
    index.upsert([("a", [1.0, 0.0, 0.0])])
    with pytest.raises(larkspan.LarkspanOpError) as refused:
        call(index)
    assert str(refused.value).startswith(status_prefix("InvalidArgument", message))
    assert index.fetch(["a"])["a"].values == [1.0, 0.0, 0.0]
    assert index.describe_index_stats().total_vector_count == 1


def test_a_wrong_api_key_is_refused_by_controller_and_data_plane(client):
    client.create_index("keyed", 2, timeout=-1)
    with pytest.raises(RuntimeError) as whoami:
        larkspan.Client(api_key="wrong")
    assert str(whoami.value) == WHOAMI_FAILED

    stranger = make_client(api_key="wrong")  # a given project id skips the key check
    with pytest.raises(larkspan.LarkspanOpError) as controller:
        stranger.list_indexes()
    assert str(controller.value) == ("Operation failed with error code 401 Unauthorized. "
                                     "\nUnderlying Error: Invalid API key")
    index = stranger.Index("keyed")
    for call in (lambda: index.upsert([("a", [1.0, 0.0])]), index.describe_index_stats):
        with pytest.raises(larkspan.LarkspanOpError) as data_plane:
            call()
        assert str(data_plane.value).startswith(
            status_prefix("Unauthenticated", "Invalid API key"))


def test_a_deleted_index_is_gone_and_comes_back_empty(client, emulation):
    index = client.create_index("brief", 2, timeout=-1)
    index.upsert([("a", [1.0, 0.0])])
    client.delete_index("brief", timeout=-1)
    with pytest.raises(ConnectionError) as gone:
        client.Index("brief")
    assert str(gone.value).startswith(connection_error("brief", ""))

    again = client.create_index("brief", 3, timeout=-1)
    assert again.describe_index_stats().total_vector_count == 0
    again.upsert([("a", [1.0, 0.0, 0.0])])
    assert set(emulation.controller.state()["indexes"]) == {"brief"}


def test_a_name_that_cannot_be_a_host_name_is_refused(client):
    with pytest.raises(larkspan.LarkspanOpError) as refused:
        client.create_index("Not a host", 2, timeout=-1)
    assert str(refused.value).startswith(
        "Operation failed with error code 400 Bad Request. \nUnderlying Error: Bad request: ")
    assert client.list_indexes() == []


@pytest.fixture
def films(client):
    index = client.create_index("films", 2, timeout=-1)
    index.upsert([("a", [1.0, 0.0], {"genre": "drama", "year": 1999, "tags": ["x", "y"]}),
                  ("b", [0.9, 0.1], {"genre": "comedy", "year": 2005}),
                  ("c", [0.8, 0.2], {"genre": "drama", "year": 2010})])
    return index


# The filter language the README lists for the emulation.
@pytest.mark.parametrize("flt, ids", [
    ({"genre": "drama"}, {"a", "c"}),
    ({"genre": {"$eq": "drama"}}, {"a", "c"}),
    ({"genre": {"$ne": "drama"}}, {"b"}),
    ({"genre": {"$in": ["comedy", "news"]}}, {"b"}),
    ({"genre": {"$nin": ["comedy", "news"]}}, {"a", "c"}),
    ({"year": {"$gt": 1999}}, {"b", "c"}),
    ({"year": {"$gte": 2005}}, {"b", "c"}),
    ({"year": {"$lt": 2005}}, {"a"}),
    ({"year": {"$lte": 2005}, "genre": "comedy"}, {"b"}),
    ({"tags": "x"}, {"a"}),
    ({"tags": {"$exists": True}}, {"a"}),
    ({"tags": {"$exists": False}}, {"b", "c"}),
    ({"$and": [{"genre": "drama"}, {"year": {"$gt": 2000}}]}, {"c"}),
    ({"$or": [{"genre": "comedy"}, {"year": 1999}]}, {"a", "b"}),
])
def test_filter_operators(films, flt, ids):
    assert {match.id for match in films.query(3, values=[1.0, 0.0], filter=flt)} == ids
    assert films.describe_index_stats(filter=flt).total_vector_count == len(ids)


@pytest.mark.parametrize("flt, message", [
    ({"genre": {"$eqq": "drama"}}, "unknown filter operator '$eqq'"),
    ({"$or": [{"year": 1999}, {"genre": {"$regex": "^d"}}]}, "unknown filter operator '$regex'"),
    ({"$nor": [{"genre": "drama"}]}, "unknown filter operator '$nor'"),
    ({"$and": {"genre": "drama"}}, "$and takes a list of filters"),
])
def test_a_filter_the_service_would_not_take_is_refused(films, flt, message):
    calls = [lambda: films.query(3, values=[1.0, 0.0], filter=flt),
             lambda: films.query_by_id("a", 3, filter=flt),
             lambda: films.describe_index_stats(filter=flt),
             lambda: films.delete_by_metadata(flt)]
    for call in calls:
        with pytest.raises(larkspan.LarkspanOpError) as refused:
            call()
        assert str(refused.value).startswith(status_prefix("InvalidArgument", message))
    assert films.describe_index_stats().total_vector_count == 3


def test_equal_scores_keep_the_order_ids_were_first_written(client):
    index = client.create_index("ties", 2, metric="euclidean", timeout=-1)
    index.upsert([(vid, [1.0, 0.0]) for vid in "abcd"] + [("far", [0.0, 5.0])])
    index.upsert([("b", [1.0, 0.0], {"again": True})])  # a rewrite keeps its place
    index.update("a", values=[1.0, 0.0])
    index.delete(["c"])
    index.upsert([("c", [1.0, 0.0])])  # written anew: last
    matches = index.query(5, values=[1.0, 0.0])
    assert [(m.id, m.score) for m in matches] == [
        ("a", -0.0), ("b", -0.0), ("d", -0.0), ("c", -0.0),
        ("far", pytest.approx(-math.hypot(1, 5)))]


def brute_force(metric, rows, query):
    """Every row's score in float64, as the service defines it."""
    rows, query = rows.astype(numpy.float64), query.astype(numpy.float64)
    if metric == "euclidean":
        return -numpy.sqrt(((rows - query) ** 2).sum(axis=1))
    dots = rows @ query
    if metric == "dotproduct":
        return dots
    return dots / (numpy.linalg.norm(rows, axis=1) * numpy.linalg.norm(query))


@pytest.mark.parametrize("metric", ["cosine", "dotproduct", "euclidean"])
def test_the_best_of_many_vectors_are_those_of_a_brute_force_search(client, metric):
    # Clusters of near neighbours and exact duplicates: scores that differ only in the last
    # digits, and ties, which keep the order the ids were written in.
    rng = numpy.random.default_rng(29)
    centres = rng.standard_normal((8, 96)).astype(numpy.float32)
    rows = centres[rng.integers(0, 8, 4000)] + numpy.float32(1e-4) * rng.standard_normal(
        (4000, 96), dtype=numpy.float32)
    rows[::50] = rows[7]
    ids = [f"v{n}" for n in range(len(rows))]
    genres = ["drama", "comedy", "news"]
    index = client.create_index("many", 96, metric=metric, timeout=-1)
    for start in range(0, len(rows), 1000):
        index.upsert([(ids[n], rows[n], {"genre": genres[n % 3], "year": 1950 + n % 70})
                      for n in range(start, start + 1000)])

    flt = {"genre": {"$in": ["news", "opera"]}, "year": {"$gte": 1990}}
    passes = numpy.array([n % 3 == 2 and 1950 + n % 70 >= 1990 for n in range(len(rows))])
    queries = [rows[7], rows[11] + numpy.float32(1e-5), centres[3], rng.standard_normal(96)]
    for query in queries:
        for chosen in (numpy.ones(len(rows), bool), passes):
            scores = brute_force(metric, rows, numpy.asarray(query, numpy.float32))
            order = [n for n in numpy.lexsort((numpy.arange(len(rows)), -scores)) if chosen[n]]
            matches = index.query(10, values=query, include_metadata=True,
                                  filter=None if chosen.all() else flt)
            assert [m.id for m in matches] == [ids[n] for n in order[:10]]
            assert [m.score for m in matches] == pytest.approx(
                [scores[n] for n in order[:10]], rel=1e-6, abs=1e-6)
            assert all(m.metadata["genre"] == genres[int(m.id[1:]) % 3] for m in matches)
