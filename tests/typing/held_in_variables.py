"""The README's shapes held in variables first, as an application builds its requests, and
metadata read back as int and str: mypy --strict passes over it (with the other programs of this
folder), and tests/python/test_type_stubs.py runs it on the local emulation, which it finds
through LARKSPAN_API_KEY and LARKSPAN_REGION.
"""
import numpy as np

import larkspan


def main() -> None:
    client = larkspan.Client()
    index = client.create_index("held-in-variables", 4, metric="dotproduct", timeout=-1)

    values = [1.0, 0.0, 0.0, 0.0]
    row = np.array([0.0, 0.5, 0.5, 0.0], dtype=np.float32)
    # Mixed values: dict[str, object] to a checker.
    drama = {"genre": "drama", "year": 1999}
    comedy = {"genre": "comedy", "year": 2005, "tags": ["funny", "short"]}
    sparse = {"indices": [1, 3], "values": [0.5, 0.25]}
    # Dict items: dict[str, Collection[object]], dict[str, object].
    news = {"id": "c", "values": [0.0, 0.0, 1.0, 0.0], "metadata": {"genre": "news", "year": 2011}}
    numpy_item = {"id": "d", "values": row, "sparse_values": sparse, "metadata": comedy}
    pairs = [("a", values, drama), ("b", [0.0, 1.0, 0.0, 0.0], comedy)]
    upserted = index.upsert(pairs, namespace="films").upserted_count
    upserted += index.upsert([news, numpy_item], namespace="films").upserted_count
    # Items of different shapes in one list held in a variable: list[object] unless annotated.
    mixed: list[larkspan.Vector | tuple[str, list[float]]] = [
        larkspan.Vector("e", [0.5, 0.5, 0.0, 0.0], metadata=drama), ("f", [0.0, 0.0, 0.0, 1.0])]
    upserted += index.upsert(mixed, namespace="films").upserted_count
    print("upserted", upserted)

    one_genre = {"genre": "drama"}
    both = {"$and": [{"genre": "drama"}, {"year": 1999}]}  # dict[str, list[object]]
    years = {"year": {"$gte": 2000, "$lt": 2010}, "genre": {"$in": ["comedy", "news"]}}
    for name, matches in [
        ("one genre", index.query(5, values=values, namespace="films", filter=one_genre,
                                  include_metadata=True)),
        ("both", index.query(5, values=values, namespace="films", filter=both,
                             include_metadata=True)),
        ("years", index.query_by_id("b", 5, namespace="films", filter=years,
                                    include_metadata=True)),
    ]:
        for match in matches:
            assert match.metadata is not None
            year = int(match.metadata["year"])
            genre = str(match.metadata["genre"])
            print(f"{name}: {match.id} {genre} {year}")

    later = {"genre": "drama", "year": 2001}
    index.update("c", set_metadata=later, namespace="films")
    fetched = index.fetch(["c"], namespace="films")["c"].metadata
    assert fetched is not None
    print("updated c:", str(fetched["genre"]), int(fetched["year"]))

    stats = index.describe_index_stats(filter=one_genre)
    print("drama:", stats.namespaces["films"].vector_count)
    index.delete_by_metadata(both, namespace="films")
    print("left:", sorted(index.fetch(["a", "b", "c", "d", "e", "f"], namespace="films")))
    client.delete_index("held-in-variables", timeout=-1)


if __name__ == "__main__":
    main()
