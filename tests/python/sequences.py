"""Sequences that are read item by item: stand-ins that send any values through their iterator."""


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
