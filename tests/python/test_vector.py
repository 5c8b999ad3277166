"""Vector and SparseValues built from Python: conversions, errors, attributes, to_dict, repr."""
import fractions
import math

import pytest

import larkspan
from larkspan import SparseValues, Vector


class Text(str):
    pass


class Floaty:
    def __float__(self):
        return 2.5


class Indexy:
    def __index__(self):
        return 7


class Raising:
    def __float__(self):
        raise ValueError("no float here")


ACCEPTED = [
    (("a", []), "a", []),
    (("", [1, 2]), "", [1.0, 2.0]),
    ((Text("t"), (1, 2.5)), "t", [1.0, 2.5]),
    (("a", range(3)), "a", [0.0, 1.0, 2.0]),
    (("a", b"\x01\x02"), "a", [1.0, 2.0]),
    (("a", [True, Floaty(), Indexy(), fractions.Fraction(1, 4)]), "a", [1.0, 2.5, 7.0, 0.25]),
    (("a", [0.1]), "a", [0.10000000149011612]),
    (("a", [1e39, -1e39, 3.4028235e38]), "a", [math.inf, -math.inf, 3.4028234663852886e38]),
    (("a", [1e-50, -0.0]), "a", [0.0, -0.0]),
]


@pytest.mark.parametrize("args,id_,values", ACCEPTED)
def test_vector_accepts(args, id_, values):
    vector = Vector(*args)
    assert vector.id == id_ and type(vector.id) is str
    assert vector.values == values
    assert [math.copysign(1, v) for v in vector.values] == [math.copysign(1, v) for v in values]
    assert vector.sparse_values is None
    assert vector.metadata is None


def test_vector_keeps_nan():
    assert math.isnan(Vector("a", [math.nan]).values[0])


def test_vector_keywords_and_optional_arguments():
    sparse = SparseValues([3, 1, 1], [0.5])
    vector = Vector(values=[1], id="k", metadata={"b": 1, "a": "x"}, sparse_values=sparse)
    assert vector.id == "k"
    assert vector.sparse_values.indices == [3, 1, 1]
    assert vector.sparse_values.values == [0.5]
    assert list(vector.metadata) == ["a", "b"]
    assert vector.metadata == {"a": "x", "b": 1.0}
    none = Vector("a", [1.0], None, None)
    assert none.sparse_values is None and none.metadata is None
    empty = Vector("a", [1.0], metadata={})
    assert empty.metadata == {} and empty.to_dict()["metadata"] == {}


STR_AS_LIST = "a str cannot be read as a list"
REFUSED = [
    (("a", "abc"), TypeError, f"argument 'values': {STR_AS_LIST}"),
    (("a", Text("abc")), TypeError, f"argument 'values': {STR_AS_LIST}"),
    ((1, [1.0]), TypeError, "argument 'id': 'int' object cannot be converted to 'str'"),
    ((None, "abc"), TypeError, "argument 'id': 'NoneType' object cannot be converted to 'str'"),
    (("a", 5), TypeError, "argument 'values': 'int' object cannot be converted to 'Sequence'"),
    (("a", {1: 2}), TypeError, "argument 'values': 'dict' object cannot be converted to 'Sequence'"),
    (("a", {1.0}), TypeError, "argument 'values': 'set' object cannot be converted to 'Sequence'"),
    (("a", [1.0, "x"]), TypeError, "argument 'values': must be real number, not str"),
    (("a", [None]), TypeError, "argument 'values': must be real number, not NoneType"),
    (("a", [2**1024]), OverflowError, "int too large to convert to float"),
    (("a", [Raising()]), ValueError, "no float here"),
    (("\udc80", [1.0]), UnicodeEncodeError,
     "'utf-8' codec can't encode character '\\udc80' in position 0: surrogates not allowed"),
    (("a", [1.0], {"indices": [1], "values": [0.5]}), TypeError,
     "argument 'sparse_values': 'dict' object cannot be converted to 'SparseValues'"),
    (("a", [1.0], Vector("b", [])), TypeError,
     "argument 'sparse_values': 'Vector' object cannot be converted to 'SparseValues'"),
    (("a", [1.0], None, [1]), TypeError,
     "argument 'metadata': 'list' object cannot be converted to 'dict'"),
    (("a", [1.0], None, {1: "x"}), TypeError,
     "argument 'metadata': 'int' object cannot be converted to 'str'"),
    # The first argument that fails decides.
    ((1, "abc", 5, 5), TypeError, "argument 'id': 'int' object cannot be converted to 'str'"),
    ((), TypeError, "Vector() missing 2 required positional arguments: 'id' and 'values'"),
    (("a",), TypeError, "Vector() missing 1 required positional argument: 'values'"),
    (("a", [], None, None, 5), TypeError,
     "Vector() takes from 2 to 4 positional arguments but 5 were given"),
]


@pytest.mark.parametrize("args,cls,text", REFUSED)
def test_vector_refuses(args, cls, text):
    with pytest.raises(Exception) as info:
        Vector(*args)
    assert type(info.value) is cls
    assert str(info.value) == text


@pytest.mark.parametrize("kwargs,text", [
    ({"id": "b"}, "Vector() got multiple values for argument 'id'"),
    ({"vals": [1]}, "Vector() got an unexpected keyword argument 'vals'"),
])
def test_vector_keyword_errors(kwargs, text):
    with pytest.raises(TypeError) as info:
        Vector("a", [1.0], **kwargs)
    assert str(info.value) == text


def test_metadata_error_keeps_the_argument_name_and_the_whole_message():
    with pytest.raises(TypeError) as info:
        Vector("a", [1.0], metadata={"k": None})
    text = str(info.value)
    assert text.startswith("argument 'metadata': failed to extract enum MetadataValue ")
    assert len(text.splitlines()) == 6


def test_attributes_are_read_only_copies():
    vector = Vector("a", [1.0, 2.0], SparseValues([1], [0.5]), {"k": [1, {"n": "x"}]})
    values = vector.values
    values.append(3.0)
    assert vector.values == [1.0, 2.0]
    assert vector.values is not vector.values
    metadata = vector.metadata
    metadata["k"][1]["n"] = "changed"
    assert vector.metadata == {"k": [1.0, {"n": "x"}]}
    first, second = vector.sparse_values, vector.sparse_values
    assert first is not second
    assert (first.indices, first.values) == (second.indices, second.values)
    first_indices = first.indices
    first_indices.append(9)
    assert vector.sparse_values.indices == [1]
    for attr in ("id", "values", "sparse_values", "metadata"):
        with pytest.raises(AttributeError):
            setattr(vector, attr, None)


def test_vector_to_dict():
    vector = Vector("a", [1, 2], SparseValues([1, 2], [0.5, 0.25]), {"b": True, "a": (1, "x")})
    result = vector.to_dict()
    assert list(result) == ["id", "values", "sparse_values", "metadata"]
    assert result == {
        "id": "a",
        "values": [1.0, 2.0],
        "sparse_values": {"indices": [1, 2], "values": [0.5, 0.25]},
        "metadata": {"a": [1.0, "x"], "b": True},
    }
    assert list(result["sparse_values"]) == ["indices", "values"]
    assert list(result["metadata"]) == ["a", "b"]
    assert vector.to_dict() is not result
    assert Vector("a", []).to_dict() == {"id": "a", "values": [], "sparse_values": None,
                                         "metadata": None}


def test_vector_repr():
    vector = Vector("a", [1, 2, 3, 4, 5, 6], metadata={"tags": ["x", "y"], "genre": "drama"})
    expected = ("Vector:\n"
                "  id: a\n"
                "  values: [1.0, 2.0, 3.0, 4.0, 5.0]...\n"
                "  sparse_values: None\n"
                "  metadata:\n"
                "    genre: drama\n"
                "    tags: ['x', 'y']\n")
    assert repr(vector) == expected
    assert str(vector) == expected
    with_sparse = Vector("b", [0.1], SparseValues([1], [0.1]))
    assert repr(with_sparse) == ("Vector:\n"
                                 "  id: b\n"
                                 "  values: [0.10000000149011612]\n"
                                 "  sparse_values:\n"
                                 "    indices: [1]\n"
                                 "    values: [0.10000000149011612]\n"
                                 "  metadata: None\n")


# --- SparseValues ---------------------------------------------------------------------------

def test_sparse_values_accepts_unchecked_lists():
    sparse = SparseValues([3, 1, 1, 4294967295, True, Indexy()], [0.5])
    assert sparse.indices == [3, 1, 1, 4294967295, 1, 7]
    assert sparse.values == [0.5]
    assert all(type(i) is int for i in sparse.indices)
    keywords = SparseValues(values=(1,), indices=range(2))
    assert (keywords.indices, keywords.values) == ([0, 1], [1.0])
    assert not hasattr(sparse, "to_dict")


NEGATIVE = "can't convert negative value to unsigned int"
OUT_OF_RANGE = "out of range integral type conversion attempted"
SPARSE_REFUSED = [
    (([4294967296], [1.0]), OverflowError, OUT_OF_RANGE),
    (([2**70], [1.0]), OverflowError, OUT_OF_RANGE),
    (([-1], [1.0]), OverflowError, NEGATIVE),
    (([-2**70], [1.0]), OverflowError, NEGATIVE),
    (([1.0], [1.0]), TypeError,
     "argument 'indices': 'float' object cannot be interpreted as an integer"),
    (("ab", [1.0]), TypeError, f"argument 'indices': {STR_AS_LIST}"),
    (([1], "ab"), TypeError, f"argument 'values': {STR_AS_LIST}"),
    (([1], None), TypeError, "argument 'values': 'NoneType' object cannot be converted to 'Sequence'"),
    (([1], ["x"]), TypeError, "argument 'values': must be real number, not str"),
    (([1],), TypeError, "SparseValues() missing 1 required positional argument: 'values'"),
]


@pytest.mark.parametrize("args,cls,text", SPARSE_REFUSED)
def test_sparse_values_refuses(args, cls, text):
    with pytest.raises(Exception) as info:
        SparseValues(*args)
    assert type(info.value) is cls
    assert str(info.value) == text


SPARSE_REPRS = [
    (([], []), "SparseValue:\n  indices: []...\n  values: [] ..."),
    (([1, 2, 3, 4, 5, 6], [0.5, 0.25]),
     "SparseValue:\n  indices: [1, 2, 3, 4, 5]...\n  values: [0.5, 0.25] ..."),
    (([0, 4294967295], [1, 2, 3, 4, 5]),
     "SparseValue:\n  indices: [0, 4294967295]...\n  values: [1.0, 2.0, 3.0, 4.0, 5.0] ..."),
    (([], [0.1, 1e16, 1.5e-5, -0.0, 1e-4, 123456.0]),
     "SparseValue:\n  indices: []...\n  values: [0.1, 1e16, 1.5e-5, -0.0, 0.0001] ..."),
    (([], [math.nan, math.inf, -math.inf, 1e39, 2.5]),
     "SparseValue:\n  indices: []...\n  values: [NaN, inf, -inf, inf, 2.5] ..."),
    (([], [3.4028235e38, 1e-45]),
     "SparseValue:\n  indices: []...\n  values: [3.4028235e38, 1e-45] ..."),
]


@pytest.mark.parametrize("args,text", SPARSE_REPRS)
def test_sparse_values_repr(args, text):
    sparse = SparseValues(*args)
    assert repr(sparse) == text
    assert str(sparse) == text


def test_sparse_values_repr_of_long_lists_is_short():
    sparse = SparseValues(range(100000), [0.5] * 100000)
    assert repr(sparse) == ("SparseValue:\n  indices: [0, 1, 2, 3, 4]...\n"
                            "  values: [0.5, 0.5, 0.5, 0.5, 0.5] ...")


def test_module_classes_are_the_ones_used():
    assert type(Vector("a", [])) is larkspan.Vector
    assert type(Vector("a", [], SparseValues([], [])).sparse_values) is larkspan.SparseValues
