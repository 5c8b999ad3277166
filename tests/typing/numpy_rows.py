"""Type-checked, never run: numpy rows wherever larkspan takes numbers, as the README's tour
passes them (rows of a matrix, a row as the query). mypy --strict passes over it with numpy
installed and without it (mypy.ini beside this file lets numpy be missing); the stubs never
import numpy.
"""
from typing import Any, TypeAlias

import numpy as np
import numpy.typing as npt

import larkspan
from larkspan import Index, QueryResult, SparseValues, Vector

Rows: TypeAlias = npt.NDArray[np.float32]


def the_tour(index: Index, ids: list[str]) -> None:
    matrix: Rows = np.random.default_rng(7).random((len(ids), 4), dtype=np.float32)
    row = np.zeros(4, dtype=np.float32)
    response: larkspan.UpsertResponse = index.upsert(list(zip(ids, matrix)))
    index.upsert([(id_, values, {"genre": "drama"}) for id_, values in zip(ids, matrix)])
    index.upsert([("a", row)])
    index.upsert([("a", row, {"year": 1999})])
    vector: Vector = Vector("a", row)
    matches: list[QueryResult] = index.query(3, values=row)
    first: list[QueryResult] = index.query(3, values=matrix[0])
    print(response, vector, matches, first)


def every_index_method(index: Index, row: npt.NDArray[np.float64],
                       indices: npt.NDArray[np.uint32]) -> None:
    sparse = SparseValues(indices, row)
    vector = Vector("a", row, sparse_values=sparse, metadata={"genre": "drama"})
    index.upsert([vector, ("b", row), ("c", row, {"year": 1999}),
                  {"id": "d", "values": row, "sparse_values": {"indices": indices, "values": row},
                   "metadata": {"genre": "news"}}], namespace="films")
    matches: list[QueryResult] = index.query(3, values=row, sparse_values=sparse,
                                             namespace="films", filter={"genre": "drama"})
    by_id: list[QueryResult] = index.query_by_id("a", 3, namespace="films")
    index.update("a", values=row, sparse_values=SparseValues(indices, row), namespace="films")
    fetched: dict[str, Vector] = index.fetch(["a"], namespace="films")
    index.delete(["a"], namespace="films")
    index.delete_by_metadata({"genre": "news"}, namespace="films")
    index.delete_all(namespace="films")
    print(matches, by_id, fetched, index.describe_index_stats())


async def asyncio_upsert(index: Index, ids: list[str], matrix: Rows) -> None:
    response: larkspan.UpsertResponse = await index.upsert(list(zip(ids, matrix)),
                                                           async_req=True)
    print(response)


def any_rows(index: Index, rows: Any) -> None:
    index.upsert([("a", rows[0])])
