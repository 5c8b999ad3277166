"""Sequences that are read item by item: stand-ins that send any values through their iterator,
and stand-ins whose methods raise while they are read."""
import pytest


class Iterated:
    """Iterates the wrapped object itself: the item-by-item path for any exporter, with the
    exporter's own iteration errors. It has no length."""

    def __init__(self, wrapped):
        self.wrapped = wrapped

    def __getitem__(self, index):
        return self.wrapped[index]

    def __iter__(self):
        return iter(self.wrapped)


class Sized(Iterated):
    """The same with a length, which is only a hint for a sequence that is not a list or tuple."""

    def __len__(self):
        return len(self.wrapped)


class OwnError(RuntimeError):
    """An exception of the caller's own, neither an interrupt nor a conversion's refusal."""


# Exceptions that are no form mismatch: each must come out of a reader as the very object raised.
INTERRUPTS = [
    pytest.param(KeyboardInterrupt, (), id="KeyboardInterrupt"),
    pytest.param(SystemExit, (3,), id="SystemExit"),
    pytest.param(MemoryError, (), id="MemoryError"),
    pytest.param(OwnError, ("own",), id="OwnError"),
]


def assert_raises_itself(error, call, *args):
    """`call(*args)` raises `error`: the very object, not another of its class."""
    with pytest.raises(type(error)) as info:
        call(*args)
    assert info.value is error, f"another {type(error).__name__} came out: {info.value!r}"


# The methods of a value that a list reader calls.
PLACES = ["__float__", "__len__", "__iter__", "__getitem__"]


class RaisingNumber:
    """A number whose conversions (to a float, or to an index) raise `error`."""

    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error

    def __index__(self):
        raise self.error


class _RaisingByIndex:
    """A sequence of the one number 1, iterated through __getitem__ (it has no __iter__)."""

    def __init__(self, where, error):
        self.where, self.error = where, error

    def _enter(self, name):
        if name == self.where:
            raise self.error

    def __len__(self):
        self._enter("__len__")
        return 1

    def __getitem__(self, index):
        self._enter("__getitem__")
        if index != 0:
            raise IndexError(index)
        return 1


class _RaisingIterable(_RaisingByIndex):
    def __iter__(self):
        self._enter("__iter__")
        return iter([1])


def raising_numbers(where, error):
    """Numbers to be read as a list of floats or of indices, whose method `where` (one of
    PLACES) raises `error` while they are read."""
    if where == "__float__":
        return [1, RaisingNumber(error)]
    return (_RaisingIterable if where == "__iter__" else _RaisingByIndex)(where, error)
