"""Upsert items: the shape each item is read as, its conversion into a Vector, and the errors
naming the item's position; the dict forms of Vector and SparseValues."""
import collections
import math

import pytest

import _larkspan_testing as testing
from larkspan import SparseValues, Vector
from sequences import INTERRUPTS, PLACES, RaisingNumber, assert_raises_itself, raising_numbers

ALLOWED = ("Allowed types are: Vector; Tuple[str, List[float]]; Tuple[str, List[float], dict]; "
           "Dict[str, Any]")
Pair = collections.namedtuple("Pair", "id values")


class Mapping(dict):
    pass


KINDS = [
    (Vector("a", [1.0]), "Vector"),
    (("a", [1, 2]), "TwoTuple"),
    (Pair("a", (1.0,)), "TwoTuple"),
    (("a", [1.0], {}), "ThreeTuple"),
    (("a", [1.0], {"k": ["x", 2]}), "ThreeTuple"),
    ({"id": "a", "values": []}, "Dict"),
    ({}, "Dict"),
    (Mapping(x=1), "Dict"),
    # Near misses and everything else.
    (SparseValues([1], [1.0]), "Other"),
    (("a", "abc"), "Other"),
    ((1, [1.0]), "Other"),
    (["a", [1.0]], "Other"),
    (("a", [1.0], {}, 4), "Other"),
    (("a", [1.0], {"k": None}), "Other"),
    (("a",), "Other"),
    ((), "Other"),
    (5, "Other"),
    (None, "Other"),
    ("abc", "Other"),
]


@pytest.mark.parametrize("item,kind", KINDS, ids=[f"{k}-{i}" for i, (_, k) in enumerate(KINDS)])
def test_shape_of_each_item(item, kind):
    assert testing.upsert_record_kind(item) == kind


def test_items_become_vectors():
    sparse = SparseValues([2, 1], [0.5, 0.25])
    source = Vector("v", [0.1], sparse, {"b": 1, "a": [True]})
    items = [
        source,
        ("t2", [1, 2]),
        ("t3", [1e39], {}),
        {"id": "d", "values": (3,), "sparse_values": {"indices": [7], "values": [1]},
         "metadata": {"x": "y"}},
        {"id": "e", "values": []},
    ]
    vectors = testing.upsert_items(items)
    assert [type(v) for v in vectors] == [Vector] * 5
    assert vectors[0].to_dict() == source.to_dict()
    assert vectors[1].to_dict() == {"id": "t2", "values": [1.0, 2.0], "sparse_values": None,
                                    "metadata": None}
    assert vectors[2].values == [math.inf]
    assert vectors[2].metadata == {}  # present although empty
    assert vectors[3].to_dict() == {"id": "d", "values": [3.0],
                                    "sparse_values": {"indices": [7], "values": [1.0]},
                                    "metadata": {"x": "y"}}
    assert vectors[4].sparse_values is None and vectors[4].metadata is None
    assert testing.upsert_items([]) == []
    assert [v.id for v in testing.upsert_items((("x", []), ("y", [])))] == ["x", "y"]


@pytest.mark.parametrize("vectors,text", [
    ("abc", "argument 'vectors': a str cannot be read as a list"),
    (5, "argument 'vectors': 'int' object cannot be converted to 'Sequence'"),
    ({"id": "a"}, "argument 'vectors': 'dict' object cannot be converted to 'Sequence'"),
    ((v for v in []), "argument 'vectors': 'generator' object cannot be converted to 'Sequence'"),
])
def test_vectors_must_be_a_sequence(vectors, text):
    with pytest.raises(TypeError) as info:
        testing.upsert_items(vectors)
    assert str(info.value) == text


def other(position, text):
    return f"`Error in vector number {position}: Found unexpected value: {text}.\n{ALLOWED}`"


def test_other_items_are_refused_with_their_position_and_text():
    with pytest.raises(ValueError) as info:
        testing.upsert_items([Vector("a", [1.0]), 5])
    assert str(info.value) == other(1, "5")
    assert info.value.args == (other(1, "5"),)
    near_misses = [("a", "abc"), ["a", [1.0]], ("a", [1.0], {}, 4), ("a", [1.0], {"k": None}),
                   SparseValues([1], [1.0])]
    for item in near_misses:
        with pytest.raises(ValueError) as info:
            testing.upsert_items([("ok", [1.0]), ("ok", [1.0]), item])
        assert str(info.value) == other(2, str(item))


def test_other_item_whose_str_fails_or_has_no_utf8_form():
    class Broken:
        def __str__(self):
            raise RuntimeError("boom")

    class Surrogate:
        def __str__(self):
            return "x\udc80y"

    with pytest.raises(ValueError) as info:
        testing.upsert_items([Broken()])
    assert str(info.value) == other(0, "<str() failed: RuntimeError: boom>")
    with pytest.raises(ValueError) as info:
        testing.upsert_items([Surrogate()])
    assert str(info.value) == other(0, "x\ufffdy")


def test_only_the_first_bad_item_is_reported():
    with pytest.raises(ValueError) as info:
        testing.upsert_items([("a", [1.0]), {"values": []}, 5, {"id": 1, "values": []}])
    assert str(info.value) == "Error in vector number 1: Missing key 'id'"


# The dict form; errors as vector_from_dict reports them (number 0) and as an upsert item at
# position 3 reports them.
DICT_ERRORS = [
    ({"id": "a", "values": [1.0], 1: 2}, "value", "`Couldn't retrieve dictionary keys`"),
    ({"id": "a", "values": [1.0], "extra": 1}, "value", '`Found unexpected keys: ["extra"]`'),
    ({"id": "a", "values": [1.0], 'q"\\\n': 1}, "value",
     '`Found unexpected keys: ["q\\"\\\\\\n"]`'),
    ({"values": [1.0]}, "missing", "Missing key 'id'"),
    ({"id": 5, "values": [1.0]}, "unexpected",
     "Found unexpected value for 'id'. Expected a String, found: 5"),
    ({"id": "a"}, "missing", "Missing key 'values'"),
    ({"id": "a", "values": "abc"}, "unexpected",
     "Found unexpected value for 'values'. Expected a List[float], found: 'abc'"),
    ({"id": "a", "values": [1, None]}, "unexpected",
     "Found unexpected value for 'values'. Expected a List[float], found: [1, None]"),
    ({"id": "a", "values": [], "sparse_values": None}, "unexpected",
     "Found unexpected value for 'sparse_values'. Expected a dict, found: None"),
    ({"id": "a", "values": [], "sparse_values": SparseValues([], [])}, "unexpected",
     "Found unexpected value for 'sparse_values'. Expected a dict, found: SparseValue:\n"
     "  indices: []...\n  values: [] ..."),
    ({"id": "a", "values": [], "sparse_values": {"values": [1.0]}}, "missing",
     "Missing key 'sparse_values: indices'"),
    ({"id": "a", "values": [], "sparse_values": {"indices": [-1], "values": []}}, "unexpected",
     "Found unexpected value for 'sparse_values: indices'. Expected a List[int], found: [-1]"),
    ({"id": "a", "values": [], "sparse_values": {"indices": [2**32], "values": []}},
     "unexpected", "Found unexpected value for 'sparse_values: indices'. Expected a List[int], "
     "found: [4294967296]"),
    ({"id": "a", "values": [], "sparse_values": {"indices": []}}, "missing",
     "Missing key 'sparse_values: values'"),
    ({"id": "a", "values": [], "sparse_values": {"indices": [], "values": "x"}}, "unexpected",
     "Found unexpected value for 'sparse_values: values'. Expected a List[float], found: 'x'"),
    ({"id": "a", "values": [], "sparse_values": {"indices": [], "values": [], "x": 1}}, "value",
     "`Error in 'sparse_values: `Found unexpected keys: [\"x\"]``"),
    ({"id": "a", "values": [], "sparse_values": {"indices": [], "values": [], 0: 1}}, "value",
     "`Error in 'sparse_values: `Couldn't retrieve dictionary keys``"),
    ({"id": "a", "values": [], "metadata": None}, "unexpected",
     "Found unexpected value for 'metadata'. Expected a dict, found: None"),
    ({"id": "a", "values": [], "metadata": {"k": [1, None]}}, "unexpected",
     "Found unexpected value for 'metadata'. Expected a dict, found: {'k': [1, None]}"),
    # Checks run in order: the id before the values, the sparse values before the metadata.
    ({"values": "abc", "metadata": None}, "missing", "Missing key 'id'"),
    ({"id": "a", "values": [], "sparse_values": 1, "metadata": None}, "unexpected",
     "Found unexpected value for 'sparse_values'. Expected a dict, found: 1"),
]


@pytest.mark.parametrize("item,kind,text", DICT_ERRORS)
def test_dict_errors(item, kind, text):
    with pytest.raises(ValueError) as info:
        testing.vector_from_dict(item)
    as_dict = str(info.value)
    with pytest.raises(ValueError) as info:
        testing.upsert_items([("a", []), ("b", []), ("c", []), item])
    as_item = str(info.value)
    if kind == "value":
        assert as_dict == text
        # Wrapped once more, so the raised text ends in two backquotes.
        assert as_item == f"`Error in vector number 3: {text}`"
    else:
        assert as_dict == f"Error in vector number 0: {text}"
        assert as_item == f"Error in vector number 3: {text}"


def test_two_unexpected_keys_are_both_named():
    with pytest.raises(ValueError) as info:
        testing.vector_from_dict({"id": "a", "values": [], "x": 1, "y": 2})
    text = str(info.value)
    assert text in ('`Found unexpected keys: ["x", "y"]`', '`Found unexpected keys: ["y", "x"]`')


def test_sparse_values_from_dict():
    sparse = testing.sparse_values_from_dict({"values": (0.5,), "indices": range(2)})
    assert (sparse.indices, sparse.values) == ([0, 1], [0.5])
    with pytest.raises(ValueError) as info:
        testing.sparse_values_from_dict({"indices": [1]})
    assert str(info.value) == "Error in vector number 0: Missing key 'values'"


def test_copies_out_of_python_objects():
    source = Vector("a", [1.0], SparseValues([1], [2.0]), {"k": 1})
    copy = testing.extract_vector(source)
    assert copy is not source and copy.to_dict() == source.to_dict()
    sparse = testing.extract_sparse_values(SparseValues([3], [4.0]))
    assert (sparse.indices, sparse.values) == ([3], [4.0])
    with pytest.raises(TypeError) as info:
        testing.extract_vector(SparseValues([], []))
    assert str(info.value) == "'SparseValues' object cannot be converted to 'Vector'"
    with pytest.raises(TypeError) as info:
        testing.extract_sparse_values({"indices": [], "values": []})
    assert str(info.value) == "'dict' object cannot be converted to 'SparseValues'"


def test_items_stay_alive_while_earlier_items_run_callers_code():
    vectors = []

    class Clears:
        def __float__(self):
            vectors.clear()  # drops the list's references to the later items
            return 1.0

    vectors.extend([{"id": "a", "values": [Clears()]}, {"id": "b", "values": [2.0]},
                    object()])
    with pytest.raises(ValueError) as info:
        testing.upsert_items(vectors)
    assert str(info.value).startswith("`Error in vector number 2: Found unexpected value: "
                                      "<object object at ")


def sparse_item(indices, values):
    return {"id": "a", "values": [], "sparse_values": {"indices": indices, "values": values}}


# Items that read `numbers` as a list, in every shape that reads one.
READING_ITEMS = [
    pytest.param(lambda numbers: ("a", numbers), id="two-tuple"),
    pytest.param(lambda numbers: ("a", numbers, {"k": "v"}), id="three-tuple"),
    pytest.param(lambda numbers: {"id": "a", "values": numbers}, id="dict-values"),
    pytest.param(lambda numbers: sparse_item(numbers, []), id="dict-sparse-indices"),
    pytest.param(lambda numbers: sparse_item([], numbers), id="dict-sparse-values"),
]


@pytest.mark.parametrize("make_item", READING_ITEMS)
@pytest.mark.parametrize("where", PLACES)
@pytest.mark.parametrize("kind,args", INTERRUPTS)
def test_interrupts_while_an_item_is_read_pass_unchanged(make_item, where, kind, args):
    error = kind(*args)
    item = make_item(raising_numbers(where, error))
    # A dict's entries are read when it is converted, a tuple's when its shape is tried.
    read_alone = testing.vector_from_dict if isinstance(item, dict) else testing.upsert_record_kind
    for read in (read_alone, lambda item: testing.upsert_items([("ok", [1.0]), item])):
        assert_raises_itself(error, read, item)


def test_items_after_a_refused_one_are_read_but_not_converted():
    error = KeyboardInterrupt()
    assert_raises_itself(error, testing.upsert_items,
                         [5, ("a", raising_numbers("__float__", error))])
    with pytest.raises(ValueError) as info:
        testing.upsert_items([5, {"id": "a", "values": raising_numbers("__float__", error)}])
    assert str(info.value) == other(0, "5")


# A refusal raised by the caller's own conversion means only "not this kind": the texts of a
# value of the wrong type stay.
@pytest.mark.parametrize("refusal", [TypeError, ValueError, OverflowError, UnicodeError])
def test_refusals_raised_by_the_callers_code_keep_the_texts(refusal):
    numbers = [RaisingNumber(refusal("no"))]
    for item in (("a", numbers), ("a", numbers, {})):
        assert testing.upsert_record_kind(item) == "Other"
        with pytest.raises(ValueError) as info:
            testing.upsert_items([("ok", [1.0]), item])
        assert str(info.value) == other(1, str(item))
    cases = [
        ({"id": "a", "values": numbers}, "values", "List[float]"),
        (sparse_item(numbers, []), "sparse_values: indices", "List[int]"),
        (sparse_item([], numbers), "sparse_values: values", "List[float]"),
    ]
    for item, key, expected in cases:
        with pytest.raises(ValueError) as info:
            testing.upsert_items([("ok", [1.0]), item])
        assert str(info.value) == (f"Error in vector number 1: Found unexpected value for "
                                   f"'{key}'. Expected a {expected}, found: {numbers!r}")


class Key(str):
    """A dict key equal to its text only in hash: comparing it raises `error`."""

    __hash__ = str.__hash__

    def __eq__(self, other):
        raise self.error


@pytest.mark.parametrize("kind,args", INTERRUPTS)
def test_a_key_whose_comparison_raises(kind, args):
    key = Key("id")
    key.error = kind(*args)
    assert_raises_itself(key.error, testing.vector_from_dict, {key: "a", "values": []})
    # A comparison that refuses leaves the entry absent.
    key.error = TypeError("not comparable")
    with pytest.raises(ValueError) as info:
        testing.vector_from_dict({key: "a", "values": []})
    assert str(info.value) == "Error in vector number 0: Missing key 'id'"
