"""A tour of larkspan: create an index, write and search vectors, snapshot it, clean up.

Reads LARKSPAN_API_KEY and LARKSPAN_REGION from the environment.
"""
import asyncio

import larkspan

INDEX = "quickstart"
COLLECTION = "quickstart-snapshot"


def main() -> None:
    client = larkspan.Client()
    print(client)

    # Waits (printing a progress line) until the index is ready, then connects to it.
    index = client.create_index(INDEX, 4, metric="cosine", timeout=120)
    print(index)
    print(client.describe_index(INDEX))
    print("indexes:", client.list_indexes())

    # Three item shapes: Vector objects, (id, values, metadata) tuples and dicts.
    response = index.upsert([
        larkspan.Vector("film-1", [0.9, 0.1, 0.0, 0.0], metadata={"genre": "drama", "year": 1999}),
        ("film-2", [0.8, 0.2, 0.1, 0.0], {"genre": "comedy", "year": 2004}),
        {"id": "film-3", "values": [0.0, 0.1, 0.9, 0.3], "metadata": {"genre": "drama"}},
    ], namespace="films")
    print(response)

    # The asyncio form returns a future that the running event loop completes.
    async def upsert_later() -> object:
        return await index.upsert([("film-4", [0.1, 0.9, 0.1, 0.1], {"genre": "news"})],
                                  namespace="films", async_req=True)
    print(asyncio.run(upsert_later()))

    for match in index.query(2, values=[1.0, 0.0, 0.0, 0.0], namespace="films",
                             include_metadata=True):
        print(match)
    for match in index.query_by_id("film-1", 3, namespace="films", filter={"genre": "drama"}):
        print(match)

    fetched = index.fetch(["film-1", "film-4"], namespace="films")
    for vector_id in sorted(fetched):
        print(fetched[vector_id])

    index.update("film-2", set_metadata={"year": 2005}, namespace="films")
    print(index.fetch(["film-2"], namespace="films")["film-2"].metadata)
    print(index.describe_index_stats())

    client.create_collection(COLLECTION, INDEX)
    print(client.describe_collection(COLLECTION))
    print("collections:", client.list_collections())

    index.delete(["film-3"], namespace="films")
    index.delete_by_metadata({"genre": "news"}, namespace="films")
    index.delete_all(namespace="films")
    client.delete_collection(COLLECTION)
    client.delete_index(INDEX, timeout=60)
    print("indexes:", client.list_indexes())


if __name__ == "__main__":
    main()
