"""Metadata read from Python and written back: the variants, their order, the composed error,
and the bound on nesting."""
import decimal
import fractions
import math

import pytest

import _larkspan_testing as testing
from larkspan import Vector
from sequences import PLACES, RaisingNumber, raising_numbers

HEAD = ("failed to extract enum MetadataValue "
        "('StringVal | BoolVal | NumberVal | ListVal | DictVal')")
TOO_DEEP = "metadata is nested too deeply: more than 256 levels of lists and dicts"


def line(variant, *chain):
    return (f"- variant {variant} ({variant}): TypeError: failed to extract field "
            f"MetadataValue::{variant}.0, caused by " + ", caused by ".join(chain))


def refusal(type_name):
    """The five lines of a value that is neither str, bool, number, sequence nor dict."""
    return [
        line("StringVal", f"TypeError: '{type_name}' object cannot be converted to 'str'"),
        line("BoolVal", f"TypeError: '{type_name}' object cannot be converted to 'bool'"),
        line("NumberVal", f"TypeError: must be real number, not {type_name}"),
        line("ListVal", f"TypeError: '{type_name}' object cannot be converted to 'Sequence'"),
        line("DictVal", f"TypeError: '{type_name}' object cannot be converted to 'dict'"),
    ]


class Text(str):
    pass


class Mapping(dict):
    pass


ROUND_TRIPS = [
    ({"a": 3}, {"a": 3.0}),
    ({"a": True, "b": False}, {"a": True, "b": False}),
    ({"a": 1}, {"a": 1.0}),
    ({"a": "1.5"}, {"a": "1.5"}),
    ({"a": ("a", 1)}, {"a": ["a", 1.0]}),
    ({"a": b"ab", "b": bytearray(b"\x00"), "c": range(2)}, {"a": [97.0, 98.0], "b": [0.0],
                                                            "c": [0.0, 1.0]}),
    ({"a": fractions.Fraction(1, 4), "b": decimal.Decimal("2.5")}, {"a": 0.25, "b": 2.5}),
    ({"a": 2**53 + 1}, {"a": 9007199254740992.0}),
    ({"a": {}, "b": []}, {"a": {}, "b": []}),
    ({"a": [1, "x", True, [2, {"y": None is None}]]}, {"a": [1.0, "x", True, [2.0, {"y": True}]]}),
    ({Text("k"): Text("v"), "m": Mapping(z=1)}, {"k": "v", "m": {"z": 1.0}}),
    ({}, {}),
]


@pytest.mark.parametrize("given,expected", ROUND_TRIPS)
def test_read_and_written_back(given, expected):
    result = testing.read_metadata(given)
    assert result == expected
    assert repr(result) == repr(expected)  # bool stays bool, numbers are floats, types plain


def test_special_floats_are_kept():
    result = testing.read_metadata({"nan": math.nan, "inf": math.inf, "ninf": -math.inf})
    assert math.isnan(result["nan"])
    assert result["inf"] == math.inf and result["ninf"] == -math.inf


def test_keys_come_back_in_byte_order_at_every_level():
    result = testing.read_metadata({"b": 1, "é": 2, "Z": 3, "a": {"d": 1, "c": [{"y": 1, "x": 2}]}})
    assert list(result) == ["Z", "a", "b", "é"]
    assert list(result["a"]) == ["c", "d"]
    assert list(result["a"]["c"][0]) == ["x", "y"]


def test_single_values_are_read_in_variant_order():
    assert testing.read_metadata_value("x") == "x"
    assert testing.read_metadata_value(True) is True
    assert testing.read_metadata_value(0) == 0.0 and type(testing.read_metadata_value(0)) is float
    assert testing.read_metadata_value((1, "a")) == [1.0, "a"]
    assert testing.read_metadata_value({"b": 1, "a": 2}) == {"a": 2.0, "b": 1.0}


def test_none_is_refused_with_six_lines():
    with pytest.raises(TypeError) as info:
        testing.read_metadata({"a": None})
    assert str(info.value) == "\n".join([HEAD] + refusal("NoneType"))


def test_refusal_texts():
    cases = {
        "set": ({"a": {1}}, line("ListVal",
                                 "TypeError: 'set' object cannot be converted to 'Sequence'")),
        "huge int": ({"a": 2**1024}, line(
            "NumberVal", "OverflowError: int too large to convert to float")),
        "surrogate string": ({"a": "\udc80"}, line(
            "StringVal", "UnicodeEncodeError: 'utf-8' codec can't encode character '\\udc80' in "
            "position 0: surrogates not allowed")),
        "surrogate string as list": ({"a": "\udc80"}, line(
            "ListVal", "TypeError: a str cannot be read as a list")),
        "generator": ({"a": (i for i in [])}, line(
            "ListVal", "TypeError: 'generator' object cannot be converted to 'Sequence'")),
    }
    for label, (value, expected_line) in cases.items():
        with pytest.raises(TypeError) as info:
            testing.read_metadata(value)
        lines = str(info.value).splitlines()
        assert lines[0] == HEAD, label
        assert expected_line in lines, label


def test_a_key_that_is_not_a_string_is_not_wrapped():
    with pytest.raises(TypeError) as info:
        testing.read_metadata({1: "x"})
    assert str(info.value) == "'int' object cannot be converted to 'str'"
    with pytest.raises(TypeError) as info:
        testing.read_metadata([("a", 1)])
    assert str(info.value) == "'list' object cannot be converted to 'dict'"


def test_first_bad_entry_in_insertion_order_decides():
    for first, second in ((None, {1}), ({1}, None)):
        with pytest.raises(TypeError) as info:
            testing.read_metadata({"x": first, "y": second})
        lines = str(info.value).splitlines()
        expected = refusal(type(first).__name__)
        assert lines[1:] == expected


def test_a_failing_list_item_brings_its_whole_message():
    with pytest.raises(TypeError) as info:
        testing.read_metadata({"a": [1, None]})
    lines = str(info.value).splitlines()
    inner = [HEAD] + refusal("NoneType")
    assert lines[:4] == [HEAD] + refusal("list")[:3]
    assert lines[4] == line("ListVal", "TypeError: " + inner[0])
    assert lines[5:10] == inner[1:]
    assert lines[10] == line("DictVal", "TypeError: 'list' object cannot be converted to 'dict'")


class Unprintable(ValueError):
    """A refusal to convert (so the next variant is tried) whose text cannot be had."""

    def __str__(self):
        raise RuntimeError("no text")


def test_cause_chains_and_unprintable_errors():
    class Chained:
        def __float__(self):
            try:
                raise KeyError("k")
            except KeyError as error:
                raise ValueError("x") from error

    class NoText:
        def __float__(self):
            raise Unprintable()

    with pytest.raises(TypeError) as info:
        testing.read_metadata({"a": Chained()})
    assert line("NumberVal", "ValueError: x", "KeyError: 'k'") in str(info.value).splitlines()
    with pytest.raises(TypeError) as info:
        testing.read_metadata({"a": NoText()})
    assert line("NumberVal", "Unprintable: <exception str() failed>") in \
        str(info.value).splitlines()


def nested(depth, leaf, kinds="l"):
    """`depth` lists/dicts around `leaf`, alternating through `kinds`."""
    value = leaf
    for level in range(depth):
        value = [value] if kinds[level % len(kinds)] == "l" else {"k": value}
    return value


@pytest.mark.parametrize("kinds", ["l", "d", "ld"])
def test_nesting_up_to_the_bound_reads_and_beyond_fails_clearly(kinds):
    # The top-level map is level 1; 255 more levels fit.
    deepest = {"a": nested(255, 1.0, kinds)}
    assert testing.read_metadata(deepest) == {"a": nested(255, 1.0, kinds)}
    for depth in (256, 1000, 100000):
        with pytest.raises(ValueError) as info:
            testing.read_metadata({"a": nested(depth, 1.0, kinds)})
        assert str(info.value) == TOO_DEEP


def test_nesting_bound_in_every_caller():
    deep = nested(100000, 1.0)
    with pytest.raises(ValueError) as info:
        Vector("a", [1.0], metadata={"a": deep})
    assert str(info.value) == TOO_DEEP  # not a TypeError, so no argument name
    with pytest.raises(ValueError) as info:
        testing.read_metadata_value(deep)
    assert str(info.value) == TOO_DEEP
    # A vector dict replaces the reading's error with its own; repr() of the value gives up.
    with pytest.raises(ValueError) as info:
        testing.upsert_items([{"id": "a", "values": [], "metadata": {"a": deep}}])
    assert str(info.value) == (
        "Error in vector number 0: Found unexpected value for 'metadata'. Expected a dict, "
        "found: <repr() failed: RecursionError: maximum recursion depth exceeded while getting "
        "the repr of an object>")
    # A three-tuple whose metadata does not read is not a three-tuple.
    assert testing.upsert_record_kind(("a", [1.0], {"a": deep})) == "Other"


def test_deep_failure_below_the_bound_composes_without_trouble():
    with pytest.raises(TypeError) as info:
        testing.read_metadata({"a": nested(254, None)})
    text = str(info.value)
    assert text.count(HEAD) == 255
    assert text.startswith(HEAD + "\n")


def test_a_dict_changed_while_read():
    metadata = {}

    class Grows:
        def __float__(self):
            metadata[f"k{len(metadata)}"] = 1.0
            return 1.0

    class DropsItself:
        def __float__(self):
            del holder["a"]
            return 2.0

    metadata["a"] = Grows()
    with pytest.raises(RuntimeError) as info:
        testing.read_metadata(metadata)
    assert str(info.value) == "dictionary changed size during iteration"
    holder = {"a": DropsItself()}
    with pytest.raises(RuntimeError):
        testing.read_metadata(holder)


def raising_at(place, error):
    """A value whose `place` raises `error`: its conversion to a number, or, as a sequence, its
    length, its iterator or its items."""
    return RaisingNumber(error) if place == "__float__" else raising_numbers(place, error)


@pytest.mark.parametrize("place", PLACES)
def test_an_error_of_the_callers_code_ends_the_reading_unchanged(served, place):
    # Only a refusal to convert lets the next variant be tried; anything else a nested value
    # raises ends the reading as it was raised, and nothing is sent.
    fake, index = served
    for error_class in (KeyboardInterrupt, SystemExit, MemoryError, RuntimeError):
        error = error_class("from the caller")
        metadata = {"a": [1.0, {"b": raising_at(place, error)}]}
        with pytest.raises(error_class) as info:
            Vector("v", [1.0], metadata=metadata)
        assert info.value is error
        with pytest.raises(error_class) as info:
            index.query(1, values=[1.0, 0.0, 0.0], filter=metadata)
        assert info.value is error
    assert fake.requests("Query") == []


def test_a_nested_dict_changed_while_read_ends_the_reading():
    holder = {}

    class Grows:
        def __float__(self):
            holder["b"]["more"] = 1.0
            return 1.0

    holder["b"] = {"a": Grows()}
    with pytest.raises(RuntimeError, match="^dictionary changed size during iteration$"):
        testing.read_metadata({"x": [holder["b"]]})
