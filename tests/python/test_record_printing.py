"""The shared printer behind the records' __repr__: one line per entry, nested dicts indented,
lists cut to five items."""
import pytest

from larkspan import Vector


def printed_metadata(metadata):
    """The metadata block of a Vector's repr, without the lines before it."""
    text = repr(Vector("a", [], metadata=metadata))
    return text[text.index("  metadata:\n"):]


@pytest.mark.parametrize("metadata,block", [
    ({"l": [1, 2, 3, 4, 5]}, "    l: [1.0, 2.0, 3.0, 4.0, 5.0]\n"),
    ({"l": [1, 2, 3, 4, 5, 6]}, "    l: [1.0, 2.0, 3.0, 4.0, 5.0]...\n"),
    ({"l": []}, "    l: []\n"),
    ({"d": {}}, "    d:\n"),
    ({"s": "x\ny"}, "    s: x\ny\n"),
    ({"s": "it's", "l": ["it's", "b"]}, "    l: [\"it's\", 'b']\n    s: it's\n"),
    ({"a": {"b": {"c": 1}}}, "    a:\n      b:\n        c: 1.0\n"),
    ({"l": [{"x": 1}, [2]]}, "    l: [{'x': 1.0}, [2.0]]\n"),
    ({"": True, "n": 1e-05, "big": 1e300}, "    : True\n    big: 1e+300\n    n: 1e-05\n"),
])
def test_entries(metadata, block):
    assert printed_metadata(metadata) == "  metadata:\n" + block


def test_every_repr_ends_with_a_line_feed():
    text = repr(Vector("a", [1.0]))
    assert text == "Vector:\n  id: a\n  values: [1.0]\n  sparse_values: None\n  metadata: None\n"


def test_long_lists_print_only_their_head():
    text = repr(Vector("a", range(1000000)))
    assert "  values: [0.0, 1.0, 2.0, 3.0, 4.0]...\n" in text
    assert len(text) < 200
