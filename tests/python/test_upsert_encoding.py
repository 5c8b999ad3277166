"""The upsert request, encoded item by item straight from Python: the bytes on the wire are those
of the record-by-record encoder fed through the item-by-item readers, whatever the items' form
(lists, tuples, Vector objects, numpy rows, buffers), and a bad item fails the call as it did,
before anything is sent."""
import array

import numpy
import pytest

import _larkspan_testing as testing
from larkspan import SparseValues, Vector

from sequences import Iterated, Sized


def item_by_item(item):
    """The same item with its values read through their iterator."""
    if isinstance(item, tuple) and len(item) in (2, 3):
        return (item[0], Iterated(item[1]), *item[2:])
    return item


MATRIX = numpy.arange(40 * 24, dtype="f4").reshape(40, 24) / 7
# NaNs with payloads (signalling ones among them), infinities, signed zeros and subnormals, at
# every position of rows of every length up to 13.
SPECIAL_BITS = numpy.array([0x7F800001, 0xFFBFFFFF, 0x7FC00000, 0x7F800000, 0x80000000, 1, 5],
                           dtype="u4")
SPECIALS = numpy.resize(SPECIAL_BITS, (13, 13)).view("f4")
# Long rows of ordinary values with one special among them, far from the start.
LONG_SPECIALS = numpy.repeat(MATRIX[:1], len(SPECIAL_BITS), axis=0).repeat(64, axis=1)
LONG_SPECIALS.view("u4")[:, 1001] = SPECIAL_BITS
# The same with ordinary values below 2 in magnitude, which a NaN-free row is recognised by.
SMALL_SPECIALS = numpy.repeat(numpy.linspace(-1.9, 1.9, 1536, dtype="f4")[None], 7, axis=0)
SMALL_SPECIALS.view("u4")[:, 1001] = SPECIAL_BITS
# The same for doubles, with values that round, overflow or underflow as 32-bit floats.
SPECIAL_DOUBLES = numpy.resize(numpy.array(
    [0x7FF0000000000001, 0xFFF7FFFFFFFFFFFF, 0x7FF8000020000000, 0x47EFFFFFF0000000,
     0x36A0000000000000, 0x8000000000000001, 0x3FB999999999999A], dtype="u8"), (13, 13)).view("f8")
# One signalling NaN at every position of rows of many lengths: rows are scanned for them by
# blocks of several widths, and the items after the last whole block separately.
PLACED_SNANS = []
for length in [*range(1, 41), 63, 64, 65]:
    for position in range(length):
        PLACED_SNANS.append(numpy.resize(MATRIX[0], length))
        PLACED_SNANS[-1].view("u4")[position] = 0x7F800001 if position % 2 else 0xFFBFFFFF
METADATA = {"genre": "drama", "year": 2020, "tags": ["a", "b"], "nested": {"x": True}}


def lists_of_items():
    doubles = MATRIX.astype("f8")
    return {
        "lists": [(f"v{i}", row, METADATA) for i, row in enumerate(MATRIX.tolist())],
        "numpy-rows": [(f"v{i}", row, METADATA) for i, row in enumerate(MATRIX)],
        "numpy-columns": [(f"c{i}", doubles[::-1, i]) for i in range(24)],
        "specials": [(f"s{n}-{i}", SPECIALS[i, :n]) for n in range(14) for i in range(13)]
        + [(f"d{i}", SPECIAL_DOUBLES[i]) for i in range(13)]
        + [(f"l{i}", SPECIALS[i].tolist()) for i in range(13)]
        + [(f"long{i}", row) for i, row in enumerate(LONG_SPECIALS)]
        + [(f"small{i}", row) for i, row in enumerate(SMALL_SPECIALS)]
        + [(f"placed{i}", row) for i, row in enumerate(PLACED_SNANS)],
        # Later items larger than the first: the buffer outgrows its first estimate.
        "growing": [("i" * (i * 40), MATRIX[0, : i % 24]) for i in range(60)],
        "mixed": [
            Vector("v", MATRIX[1], SparseValues(numpy.array([1, 7], dtype="i8"), [0.5, 0.25]),
                   METADATA),
            ("t2", array.array("f", [1.5, -0.0, float("nan")])),
            ("t3", memoryview(array.array("d", [1e39, 2.5]))[::-1], {}),
            {"id": "d", "values": MATRIX[2], "sparse_values": {"indices": [3], "values": [1.5]},
             "metadata": {}},
            ("é\u2603", []),
            ("t2", (4, 5, 6)),
        ],
        # Values of every length through one reused room: nothing of a longer one stays.
        "shrinking": [(f"s{i}", [float(v) for v in range(30 - 3 * i)], {"i": i})
                      for i in range(11)] + [("t", (1, 2.5)), ("r", range(3))],
        # Other numbers among floats, in rows longer and shorter than the room before them.
        "numbers": [(f"n{n}", [float(v) if v != n // 2 else v for v in range(n)])
                    for n in (9, 300, 5, 600, 17)],
        # Metadata of plain values only, written without a tree: in key order, by UTF-8 bytes.
        "plain-metadata": [
            ("p0", [1.0], {"year": 2020, "genre": "drama", "é": True, "z": False, "Z": -0.0}),
            ("p1", [2.0], {"b": 2**53 + 1, "a": -(2**70), "nan": float("nan"), "\u2603": "ü"}),
            ("p2", [3.0], {}),
            ("p3", [4.0], {"k": "", "k\x00": 1.5, "": 7}),
            # Lengths of two and three bytes.
            ("p4", [5.0], {"k" * 200: "v" * 20000, "x": "y" * 127, "y" * 128: False}),
            # Few keys and many, in reverse order.
            ("p5", [6.0], {key: 1 for key in "edcba"}),
            ("p6", [7.0], {f"k{i:03}": i for i in reversed(range(40))}),
        ],
        "empty": [],
    }


CASES = lists_of_items()


@pytest.mark.parametrize("name", list(CASES))
@pytest.mark.parametrize("namespace", ["", "ns", "n" * 300])
def test_request_bytes_match_the_record_encoder(served, name, namespace):
    fake, index = served
    items = CASES[name]
    expected = testing.encode_upsert([item_by_item(item) for item in items], namespace)
    for form in (items, tuple(items), Sized(items)):
        assert index.upsert(form, namespace=namespace).upserted_count == len(items)
        assert bytes.fromhex(fake.requests("Upsert")[-1]["raw_hex"]) == expected


def error_of(call):
    try:
        call()
    except Exception as error:
        return (type(error), str(error))
    return None


BAD_LISTS = [
    [("a", MATRIX[0]), ("b",), ("c", MATRIX[1])],
    [("a", MATRIX[0]), {"id": "d"}, ("b",)],
    [{"id": "d", "values": "abc"}],
    [MATRIX[0], ("a", MATRIX[1])],
    [("a", MATRIX[0]), ("b", numpy.zeros((2, 2), dtype="f4"))],
    [("a", [1.0]), {"id": "d", "values": [1.0], "sparse_values": {"indices": [-1], "values": []}}],
    # Values a buffer, the rest not fitting: read in place, then refused as before.
    [("a", MATRIX[0], {}), ("b", MATRIX[1], {"k": None})],
    [(1, MATRIX[0])],
    [("a", MATRIX[0], {}, {})],
    # Plain-looking metadata that does not convert: an int too large, texts without UTF-8.
    [("a", [1.0], {"k": 1}), ("b", [1.0], {"k": 2**1024})],
    [("a", [1.0], {"k\ud800": 1})],
    [("a", [1.0], {"k": "\ud800"})],
]


@pytest.mark.parametrize("items", BAD_LISTS, ids=[str(i) for i in range(len(BAD_LISTS))])
def test_bad_items_fail_as_before_and_send_nothing(served, items):
    fake, index = served
    expected = error_of(lambda: testing.encode_upsert(items, "ns"))
    assert expected is not None and "Error in vector number" in expected[1]
    assert error_of(lambda: index.upsert(items, namespace="ns")) == expected
    assert error_of(lambda: index.upsert(Sized(items), namespace="ns")) == expected
    # The other arguments are read before the items' errors are raised.
    assert "namespace" in error_of(lambda: index.upsert(items, namespace=None))[1]
    assert "async_req" in error_of(lambda: index.upsert(items, async_req=1))[1]
    assert fake.requests() == []


def test_items_after_a_bad_one_are_not_converted(served):
    fake, index = served
    seen = []

    class Values(dict):
        def __getitem__(self, key):
            seen.append(key)
            return super().__getitem__(key)

    with pytest.raises(ValueError, match="vector number 0"):
        index.upsert([5, Values(id="a", values=[1.0])])
    assert seen == [] and fake.requests() == []


def test_values_are_read_once_and_only_after_the_id(served):
    fake, index = served
    calls = []

    class Refused:
        def __float__(self):
            calls.append(1)
            raise ValueError("not a number")

    with pytest.raises(ValueError, match="vector number 0: Found unexpected value"):
        index.upsert([("a", [1.0, Refused()])])
    assert len(calls) == 1
    with pytest.raises(ValueError, match="vector number 0: Found unexpected value"):
        index.upsert([(1, [Refused()])])
    assert len(calls) == 1 and fake.requests() == []


FIRST_ITEMS = {
    "tuple": ("big", [0.5], {"text": "x" * (1 << 20)}),
    "dict": {"id": "big", "values": [0.5], "metadata": {"text": "x" * (1 << 20)}},
    "Vector": Vector("big", [0.5], metadata={"text": "x" * (1 << 20)}),
}


@pytest.mark.parametrize("first", list(FIRST_ITEMS))
def test_a_large_first_item_does_not_size_the_request_for_every_item(served, first):
    """1 MiB of metadata in the first item, then small items: the first one's size times their
    count is some 250 GiB, far more than the machine has, but the request is 3 MB."""
    fake, index = served
    items = [FIRST_ITEMS[first]] + [(str(i), []) for i in range(1, 200_000)]
    assert index.upsert(items).upserted_count == len(items)
    assert bytes.fromhex(fake.requests("Upsert")[-1]["raw_hex"]) == testing.encode_upsert(items,
                                                                                          "")


VALUE_FORMS = {
    "list": list,
    "float32 row": lambda values: numpy.array(values, dtype="f4"),
    "float64 row": lambda values: numpy.array(values, dtype="f8"),
    "array": lambda values: array.array("f", values),
    "memoryview": lambda values: memoryview(array.array("d", values)),
}


@pytest.mark.parametrize("form", list(VALUE_FORMS))
def test_values_are_sent_as_they_were_when_their_item_was_read(served, form):
    """Reading the metadata after the values runs the caller's code here (a number's
    __float__); values it changes meanwhile are sent as they were before, from a buffer as from
    a list."""
    fake, index = served
    values = VALUE_FORMS[form]([1.0, 2.0, 3.0])

    class ChangesTheValues:
        def __float__(self):
            values[0] = 99.0
            return 5.0

    assert index.upsert([("a", values, {"n": ChangesTheValues()})]).upserted_count == 1
    assert values[0] == 99.0
    expected = testing.encode_upsert([("a", [1.0, 2.0, 3.0], {"n": 5.0})], "")
    assert bytes.fromhex(fake.requests("Upsert")[-1]["raw_hex"]) == expected
