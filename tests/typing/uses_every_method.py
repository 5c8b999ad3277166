"""Type-checked, never run: every method of larkspan called as documented and each result
assigned to a variable of the type it has at run time (assert_type where that is None), so that
mypy --strict (scripts/check_install.sh) holds the installed stubs to the module. Lines marked
`type: ignore[...]` are calls the module refuses: with --warn-unused-ignores, a stub that stops
refusing one fails the check.
"""
import asyncio
from typing import Any, assert_type

import larkspan
from larkspan import (Client, Index, IndexStats, LarkspanOpError, NamespaceStats, QueryResult,
                      SparseValues, Vector)

MetadataOut = str | bool | float | list[Any] | dict[str, Any]


def records(vector: Vector, sparse: SparseValues, match: QueryResult, stats: IndexStats) -> None:
    vector_id: str = vector.id
    values: list[float] = vector.values
    vector_sparse: SparseValues | None = vector.sparse_values
    metadata: dict[str, MetadataOut] | None = vector.metadata
    as_dict: dict[str, Any] = vector.to_dict()
    indices: list[int] = sparse.indices
    sparse_values: list[float] = sparse.values
    match_id: str = match.id
    score: float = match.score
    match_values: list[float] | None = match.values
    match_sparse: SparseValues | None = match.sparse_values
    match_metadata: dict[str, MetadataOut] | None = match.metadata
    match_dict: dict[str, Any] = match.to_dict()
    namespaces: dict[str, NamespaceStats] = stats.namespaces
    vector_count: int = namespaces[""].vector_count
    namespace_dict: dict[str, Any] = namespaces[""].to_dict()
    dimension: int = stats.dimension
    fullness: float = stats.index_fullness
    total: int = stats.total_vector_count
    stats_dict: dict[str, Any] = stats.to_dict()
    print(vector_id, values, vector_sparse, metadata, as_dict, indices, sparse_values, match_id,
          score, match_values, match_sparse, match_metadata, match_dict, vector_count,
          namespace_dict, dimension, fullness, total, stats_dict)


def control_plane(client: Client) -> Index:
    index: Index = client.create_index("films", 4, "cosine", 1, 1, 1, "p1.x1",
                                       {"indexed": ["genre"]}, None, -1)
    waited: Index = client.create_index("films", 4, metric="cosine", timeout=60)
    opened: Index = client.Index("films")
    got: Index = client.get_index(index_name="films")
    names: list[str] = client.list_indexes()
    described: larkspan.Db = client.describe_index("films")
    db_fields: tuple[str, int, str | None, int | None, int | None, int | None, str | None,
                     dict[str, list[str]] | None, str | None, str | None] = (
        described.name, described.dimension, described.metric, described.replicas,
        described.shards, described.pods, described.source_collection,
        described.metadata_config, described.pod_type, described.status)
    db_dict: dict[str, Any] = described.to_dict()
    assert_type(client.scale_index("films", replicas=2), None)
    assert_type(client.create_collection("snapshot", "films"), None)
    collection: larkspan.Collection = client.describe_collection("snapshot")
    collection_fields: tuple[str, str, int | None, int | None, str | None] = (
        collection.name, collection.source, collection.vector_count, collection.size,
        collection.status)
    collection_dict: dict[str, Any] = collection.to_dict()
    collections: list[str] = client.list_collections()
    assert_type(client.delete_collection("snapshot"), None)
    assert_type(client.delete_index("films", timeout=None), None)
    print(waited, opened, got, names, db_fields, db_dict, collection_fields, collection_dict,
          collections)
    return index


def data_plane(index: Index) -> None:
    sparse = SparseValues([1, 7], [0.5, 0.25])
    vector = Vector("a", [0.1, 0.2], sparse_values=sparse, metadata={"genre": "drama"})
    genre = {"genre": "drama"}  # a dict[str, str] passes where metadata is taken
    response: larkspan.UpsertResponse = index.upsert([
        vector,
        ("b", [0.3, 0.4]),
        ("c", (1, 2), {"year": 1999, "tags": ["x", "y"], "nested": {"ok": True}}),
        {"id": "d", "values": [0.5, 0.6], "sparse_values": {"indices": [2], "values": [1.0]},
         "metadata": genre},
    ], namespace="films")
    upserted: int = response.upserted_count
    response_dict: dict[str, Any] = response.to_dict()
    matches: list[QueryResult] = index.query(3, values=[0.1, 0.2], namespace="films",
                                             filter=genre, include_metadata=True)
    by_id: list[QueryResult] = index.query_by_id("a", 3, "films", {"genre": {"$eq": "drama"}},
                                                 True, True)
    sparse_matches: list[QueryResult] = index.query(1, sparse_values=sparse)
    stats: IndexStats = index.describe_index_stats(filter={"year": {"$gte": 1990}})
    fetched: dict[str, Vector] = index.fetch(["a", "b"], namespace="films")
    assert_type(index.update("a", values=[0.2, 0.1], set_metadata={"year": 2000},
                             namespace="films"), None)
    assert_type(index.delete(["a"], namespace="films"), None)
    assert_type(index.delete_by_metadata({"genre": "news"}, namespace="films"), None)
    assert_type(index.delete_by_metadata(None), None)
    assert_type(index.delete_all(namespace="films"), None)
    print(upserted, response_dict, matches, by_id, sparse_matches, stats, fetched)


async def asyncio_upsert(index: Index) -> None:
    future: asyncio.Future[larkspan.UpsertResponse] = index.upsert([("a", [0.1])],
                                                                   async_req=True)
    positional: asyncio.Future[larkspan.UpsertResponse] = index.upsert([("a", [0.1])], "", True)
    response: larkspan.UpsertResponse = await future
    flag = bool(response.upserted_count)
    either: larkspan.UpsertResponse | asyncio.Future[larkspan.UpsertResponse] = index.upsert(
        [("a", [0.1])], async_req=flag)
    print(positional, either)


def refused(client: Client, index: Index) -> None:
    client.get_index(name="films")  # type: ignore[call-arg]
    client.list_indexes("films")  # type: ignore[call-arg]
    client.create_index("films", "4")  # type: ignore[arg-type]
    index.upsert(["a"])  # type: ignore[list-item]
    index.upsert([("a", "0.1")])  # type: ignore[list-item]
    index.upsert([("a", [0.1], "genre")])  # type: ignore[list-item]
    index.upsert([{1: "a"}])  # type: ignore[dict-item]
    index.query(1, namespace=None)  # type: ignore[arg-type]
    index.query(1, include_values=1)  # type: ignore[arg-type]
    index.query(1, sparse_values={"indices": [1], "values": [1.0]})  # type: ignore[arg-type]
    Vector("a", "0.1")  # type: ignore[arg-type]
    Vector("a", {0: 0.1})  # type: ignore[arg-type]
    SparseValues([1], {1: 0.5})  # type: ignore[arg-type]


def refused_at_run_time(index: Index) -> None:
    """Metadata and dict items take any values here (what a checker infers for a dict of mixed
    values held in a variable names no more than object); the module refuses these with
    ValueError."""
    index.upsert([("a", [0.1], {"genre": None})])
    index.upsert([{"id": "a", "values": [0.1], "extra": 1}])


def errors(client: Client) -> None:
    try:
        client.list_indexes()
    except LarkspanOpError as error:
        cause: Exception = error
        print(cause)


def main() -> None:
    client = Client(api_key="key", region="us-west1-gcp", project_id=None)
    index = control_plane(client)
    data_plane(index)
    asyncio.run(asyncio_upsert(index))
    refused(client, index)
    refused_at_run_time(index)
    errors(client)
