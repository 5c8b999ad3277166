"""Two indexes of different dimensions side by side, and what the service refuses.

Creates a 3-dimensional index of colours (red, green, blue) and a 5-dimensional index of
tastes (sweet, sour, salty, bitter, umami), writes to and searches both, shows that a vector of
the wrong dimension and a wrong API key are refused, then deletes both indexes.

Reads LARKSPAN_API_KEY and LARKSPAN_REGION from the environment. Against the local emulation:
    scripts/run_example.sh examples/two_indexes.py
"""
from collections.abc import Callable

import larkspan

COLOURS = "colours"
TASTES = "tastes"


def show_refusal(what: str, call: Callable[[], object]) -> None:
    """Runs `call`, which must fail, and prints the exception's class and text."""
    try:
        call()
    except (larkspan.LarkspanOpError, RuntimeError, ConnectionError, ValueError) as error:
        print(f"{what}: {type(error).__name__}: {error}")
    else:
        raise SystemExit(f"{what}: not refused")


def fill_and_search(client: larkspan.Client) -> None:
    colours = client.create_index(COLOURS, 3, metric="euclidean")
    tastes = client.create_index(TASTES, 5, metric="cosine")
    print("indexes:", sorted(client.list_indexes()))

    colours.upsert([("red", [1.0, 0.0, 0.0], {"warm": True}),
                    ("orange", [1.0, 0.5, 0.0], {"warm": True}),
                    ("blue", [0.0, 0.0, 1.0], {"warm": False})])
    tastes.upsert([("lemon", [0.2, 1.0, 0.0, 0.1, 0.0]),
                   ("honey", [1.0, 0.1, 0.0, 0.0, 0.0]),
                   ("olive", [0.0, 0.2, 0.8, 0.3, 0.4])])

    for match in colours.query(2, values=[0.9, 0.3, 0.1], filter={"warm": True}):
        print(f"colours near (0.9, 0.3, 0.1): {match.id}")
    for match in tastes.query(1, values=[0.1, 0.9, 0.0, 0.0, 0.0]):
        print(f"tastes near sour: {match.id}")
    for name, index in ((COLOURS, colours), (TASTES, tastes)):
        stats = index.describe_index_stats()
        print(f"{name}: dimension {stats.dimension}, {stats.total_vector_count} vectors")

    show_refusal("5 values into the 3-dimensional index",
                 lambda: colours.upsert([("grey", [0.5, 0.5, 0.5, 0.5, 0.5])]))
    show_refusal("a 3-value query of the 5-dimensional index",
                 lambda: tastes.query(1, values=[0.1, 0.9, 0.0]))
    show_refusal("a wrong API key", lambda: larkspan.Client(api_key="not-the-key"))


def main() -> None:
    client = larkspan.Client()
    try:
        fill_and_search(client)
    finally:
        for name in (COLOURS, TASTES):
            if name in client.list_indexes():
                client.delete_index(name)
    print("indexes:", client.list_indexes())


if __name__ == "__main__":
    main()
