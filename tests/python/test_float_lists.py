"""Lists of 32-bit floats: the direct paths (exact lists and tuples, float buffers of
array.array and memoryview) give exactly what iterating the object item by item gives."""
import array
import ctypes
import math
import struct

import pytest

import _larkspan_testing as testing
from larkspan import SparseValues, Vector
from sequences import INTERRUPTS, PLACES, assert_raises_itself, raising_numbers


class Items:
    """A plain sequence: always read item by item through the iterator."""

    def __init__(self, items):
        self._items = list(items)

    def __len__(self):
        return len(self._items)

    def __getitem__(self, index):
        return self._items[index]


def read(values):
    """What Vector stores, as exact bit patterns (NaN payloads and signed zeros included)."""
    return [struct.pack("<d", v) for v in Vector("a", values).values]


def outcome(values):
    try:
        return ("ok", read(values))
    except Exception as error:  # compare the error's class and text
        return (type(error), str(error))


SIGNALLING_NAN = struct.unpack("<f", struct.pack("<I", 0x7F800001))[0]
SAMPLES = [
    [],
    [0.0, -0.0, 1.0, 0.1, -2.5, 1e-46, 1e-40, 3.4028235e38, 3.4028236e38],
    [1e39, -1e39, math.inf, -math.inf, math.nan],
    [float(i) / 7 for i in range(1000)],
]


@pytest.mark.parametrize("sample", SAMPLES, ids=["empty", "edges", "specials", "many"])
def test_every_reader_gives_the_same_floats(sample):
    expected = read(Items(sample))
    doubles = array.array("d", sample)
    for values in (sample, tuple(sample), doubles, memoryview(doubles),
                   memoryview(doubles).cast("B").cast("d")):
        assert read(values) == expected
    singles = array.array("f", sample)
    expected_singles = read(Items(singles))
    for values in (singles, memoryview(singles), list(singles)):
        assert read(values) == expected_singles


def test_strided_and_reversed_views():
    doubles = array.array("d", [float(i) + 0.1 for i in range(10)])
    singles = array.array("f", [float(i) + 0.1 for i in range(10)])
    for view in (memoryview(doubles)[::2], memoryview(doubles)[::-1],
                 memoryview(singles)[1::3], memoryview(singles)[::-2]):
        assert read(view) == read(Items(list(view)))


def test_signalling_nan_is_read_as_iteration_reads_it():
    singles = array.array("f", [SIGNALLING_NAN, 1.0])
    assert read(singles) == read(Items(singles))
    assert math.isnan(Vector("a", singles).values[0])


def test_buffers_that_iteration_refuses_are_refused_alike():
    # Non-native formats and several dimensions cannot be iterated: same error either way.
    little_endian = memoryview((ctypes.c_float * 3)(1, 2, 3))
    assert little_endian.format == "<f"
    grid = memoryview(array.array("f", [1, 2, 3, 4])).cast("B").cast("f", [2, 2])
    released = memoryview(array.array("d", [1.0]))
    released.release()
    for values in (little_endian, grid, released):
        with pytest.raises(Exception) as direct:
            list(values)
        assert outcome(values) == (type(direct.value), str(direct.value))


def test_other_buffers_are_iterated():
    assert Vector("a", memoryview(b"\x01\x02")).values == [1.0, 2.0]
    assert Vector("a", array.array("i", [1, -2])).values == [1.0, -2.0]
    assert Vector("a", bytearray(b"\x03")).values == [3.0]


def test_subclasses_are_read_through_their_iterator():
    class OwnList(list):
        def __iter__(self):
            yield 42.0

    class OwnTuple(tuple):
        def __iter__(self):
            yield 43.0

    class OwnArray(array.array):
        def __iter__(self):
            yield 44.0

    assert Vector("a", OwnList([1.0, 2.0])).values == [42.0]
    assert Vector("a", OwnTuple((1.0, 2.0))).values == [43.0]
    assert Vector("a", OwnArray("d", [1.0, 2.0])).values == [44.0]


class Half(float):
    """A float of a type of its own: read through the interpreter, not in place."""


# Exact floats are read in place in runs, and a long list's items a block at a time: an item of
# another type right before, at or after a run or block boundary ends the run there.
@pytest.mark.parametrize("length", [1, 7, 8, 9, 17, 255, 256, 257, 600])
@pytest.mark.parametrize("other", [3, True, Half(0.5)], ids=["int", "bool", "subclass"])
def test_other_numbers_among_floats(length, other):
    for position in sorted({0, 7, 8, 255, 256, length - 1} & set(range(length))):
        sample = [float(i) / 3 for i in range(length)]
        sample[position] = other
        expected = read(Items(sample))
        assert read(sample) == expected
        assert read(tuple(sample)) == expected


ERRORS = [
    [1.0, "x"],
    [None],
    [1.0, 2**1024],
    [1.0, object()],
]


@pytest.mark.parametrize("sample", ERRORS)
def test_errors_are_the_same_on_every_path(sample):
    expected = outcome(Items(sample))
    assert expected[0] != "ok"
    assert outcome(sample) == expected
    assert outcome(tuple(sample)) == expected


def test_a_list_changed_while_read():
    values = []

    class Shrinks:
        def __float__(self):
            values.clear()
            return 1.0

    values.extend([Shrinks(), 2.0, 3.0])
    # As iterating the list would: the walk ends where the list now ends.
    assert Vector("a", values).values == [1.0]

    grows = []

    class Grows:
        def __float__(self):
            if len(grows) < 5:
                grows.append(Grows())
            return 1.0

    grows.append(Grows())
    assert Vector("a", grows).values == [1.0] * 5


# A length that refuses to be told is only a missing hint.
@pytest.mark.parametrize("refusal", [TypeError, ValueError, OverflowError, UnicodeError])
def test_lying_length_is_only_a_hint(refusal):
    class Huge(Items):
        def __len__(self):
            return 2**62

    class Broken(Items):
        def __len__(self):
            raise refusal("no length")

    assert Vector("a", Huge([1.0, 2.0])).values == [1.0, 2.0]
    assert Vector("a", Broken([1.0])).values == [1.0]
    assert SparseValues(Huge([1]), Broken([2.0])).indices == [1]
    assert SparseValues(Broken([1]), Huge([2.0])).values == [2.0]


LIST_READERS = [
    pytest.param(lambda values: Vector("a", values), id="Vector.values"),
    pytest.param(lambda values: SparseValues(values, []), id="SparseValues.indices"),
    pytest.param(lambda values: SparseValues([], values), id="SparseValues.values"),
]


@pytest.mark.parametrize("read_list", LIST_READERS)
@pytest.mark.parametrize("where", PLACES)
@pytest.mark.parametrize("kind,args", INTERRUPTS)
def test_interrupts_pass_out_of_list_readers_unchanged(read_list, where, kind, args):
    error = kind(*args)
    assert_raises_itself(error, read_list, raising_numbers(where, error))


def test_indices_read_from_every_kind_of_sequence():
    expected = [0, 1, 4294967295]
    for indices in (expected, tuple(expected), Items(expected), array.array("L", expected),
                    range(0, 2)):
        assert SparseValues(indices, []).indices == list(indices)


# numpy arrays: exact 1-D float32/float64 arrays are read through their buffer, everything else
# item by item; both must agree bit for bit, errors included.
import numpy  # noqa: E402

from sequences import Iterated  # noqa: E402

DOUBLE_SAMPLES = [
    [],
    [0.0, -0.0, 1.0, 0.1, -2.5, 1e-46, 1e-40, 3.4028235e38, 3.4028236e38, 3.4028235677973366e38],
    [1e39, -1e39, 1e300, math.inf, -math.inf, math.nan, -math.nan],
    [float(i) / 7 for i in range(1000)],
]
NAN_BITS = [0x7FF8000000000001, 0xFFF0000000000001, 0x7FF0000000000001]  # quiet, signalling


def numpy_arrays():
    """(label, array) for every layout and dtype the direct path meets or must refuse."""
    cases = []
    for i, sample in enumerate(DOUBLE_SAMPLES):
        for dtype in ("f4", "f8"):
            with numpy.errstate(over="ignore"):
                cases.append((f"{dtype}-{i}", numpy.array(sample, dtype=dtype)))
    nans64 = numpy.array(NAN_BITS, dtype="u8").view("f8")
    cases.append(("f8-nan-payloads", nans64))
    cases.append(("f4-nan-payloads", numpy.array([0x7F800001, 0xFFC00001, 0x7FC00000],
                                                 dtype="u4").view("f4")))
    # Several items at a time on the direct path: every special value in every position.
    singles = [0x7F800001, 0xFFBFFFFF, 0x7FC00000, 0x7F800000, 0x80000000, 0x00000001, 0x7F7FFFFF]
    doubles = [0x7FF0000000000001, 0xFFF7FFFFFFFFFFFF, 0x7FF8000020000000, 0x47EFFFFFF0000000,
               0x36A0000000000000, 0x8000000000000001, 0x7FEFFFFFFFFFFFFF]
    for shift in range(len(singles)):
        cases.append((f"f4-specials-{shift}",
                      numpy.array(singles[shift:] + singles[:shift] * 2, dtype="u4").view("f4")))
        cases.append((f"f8-specials-{shift}",
                      numpy.array(doubles[shift:] + doubles[:shift] * 2, dtype="u8").view("f8")))
    matrix = numpy.arange(48, dtype="f4").reshape(6, 8) / 3
    doubles = matrix.astype("f8")
    cases += [
        ("row", matrix[2]), ("column", matrix[:, 3]), ("reversed-row", matrix[4, ::-1]),
        ("reversed-column", doubles[::-1, 1]), ("every-third", doubles[1, ::3]),
        ("empty-slice", matrix[0, 5:2]), ("fortran-row", numpy.asfortranarray(doubles)[3]),
        ("read-only", numpy.frombuffer(bytes(16), dtype="f4")),
        # Taken item by item: other byte order, other dtypes, other shapes.
        ("big-endian", numpy.array([1.5, -0.0, math.nan], dtype=">f4")),
        ("half", numpy.array([1.5, 65504, math.inf], dtype="f2")),
        ("long-double", numpy.array([0.1, 1e39], dtype="g")),
        ("ints", numpy.array([1, -2, 2**40], dtype="i8")),
        ("bools", numpy.array([True, False])),
        ("objects", numpy.array([1.5, 2], dtype=object)),
    ]
    return cases


ARRAYS = numpy_arrays()


@pytest.mark.parametrize("array", [a for _, a in ARRAYS], ids=[label for label, _ in ARRAYS])
def test_numpy_arrays_read_as_iterating_them(array):
    expected = outcome(Iterated(array))
    assert expected[0] == "ok"
    assert outcome(array) == expected
    indices = list(range(len(array)))
    sparse_values = [struct.pack("<d", v) for v in SparseValues(indices, array).values]
    assert sparse_values == expected[1]


# numpy's own warnings on the item-by-item path (complex to real, bool as an index).
@pytest.mark.filterwarnings("ignore:Casting complex values")
def test_numpy_arrays_of_other_kinds_are_iterated():
    class Sub(numpy.ndarray):
        pass

    subclass = numpy.array([1.0, 2.0], dtype="f4").view(Sub)
    assert read(subclass) == read(Iterated(subclass))
    for values in (numpy.array(1.5, dtype="f4"), numpy.zeros((2, 2), dtype="f4"),
                   numpy.array(["1.5", "x"]), numpy.array([1 + 2j])):
        assert outcome(values) == outcome(Iterated(values))


INDEX_ARRAYS = [
    numpy.array([], dtype="u4"),
    numpy.array([0, 1, 4294967295], dtype="u4"),
    numpy.array([0, 7, 4294967295], dtype="i8")[::-1],
    numpy.array([3, 2, 1], dtype="u1"),
    numpy.array([300, 2], dtype="i2"),
    numpy.array([5, 6, 7, 8], dtype="u8")[::2],
    numpy.array([1, -1], dtype="i4"),
    numpy.array([1, 4294967296], dtype="i8"),
    numpy.array([2**64 - 1], dtype="u8"),
    numpy.array([-128], dtype="i1"),
    numpy.array([True, False]),
    numpy.array([1.0, 2.0]),
    numpy.array(3, dtype="u4"),
    array.array("q", [-1]),
    array.array("Q", [2**32]),
    memoryview(array.array("H", [1, 65535]))[::-1],
]


def indices_outcome(indices):
    try:
        return ("ok", SparseValues(indices, []).indices)
    except Exception as error:
        return (type(error), str(error))


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
@pytest.mark.parametrize("indices", INDEX_ARRAYS, ids=[str(i) for i in range(len(INDEX_ARRAYS))])
def test_integer_buffers_read_as_iterating_them(indices):
    assert indices_outcome(indices) == indices_outcome(Iterated(indices))


class OwnArray(array.array):
    pass


IN_PLACE = [
    (array.array("f", [1.0]), True),
    (array.array("d", [1.0]), True),
    (memoryview(array.array("f", [1.0]))[::-1], True),
    (numpy.zeros(3, dtype="f4"), True),
    (numpy.zeros(3, dtype="f8")[::2], True),
    (array.array("i", [1]), False),
    (OwnArray("f", [1.0]), False),
    (numpy.zeros((2, 2), dtype="f4"), False),
    (bytearray(b"\x01"), False),
    ([1.0], False),
]


@pytest.mark.parametrize("values,in_place", IN_PLACE, ids=[str(i) for i in range(len(IN_PLACE))])
def test_exact_float_buffers_are_read_in_place(values, in_place):
    """The float32 and float64 buffers of exact array.array, memoryview and numpy.ndarray
    objects of one dimension are read where they lie; everything else through its iterator."""
    assert testing.floats_read_in_place(values) is in_place
