"""The search side of the emulated index: one namespace's vectors, with their values in float32
matrices (one per length) and their metadata as dicts, scored and filtered a matrix at a time.

Answers are those of scoring each vector in float64 one by one, in the order the ids were first
written (ties keep that order): a float32 pass over the whole matrix, with a bound on its
rounding error, picks the rows that can be among the best `top_k`, and only those are scored
again in float64. A filter is evaluated once for each distinct value of a field, not per vector.
"""
import numpy

# The largest relative rounding error of one float32 (float64) operation, and the smallest
# normal float32: below it, results lose absolute, not relative, precision.
FLOAT32_EPSILON = 2.0 ** -24
FLOAT64_EPSILON = 2.0 ** -53
FLOAT32_TINY = 2.0 ** -126


def field_passes(present, value, cond):
    """Whether a field (`present` in the metadata, with `value`, else None) passes its condition
    in a filter that filter_problem accepts: a value, or a dict of operators."""
    ops = cond if isinstance(cond, dict) else {"$eq": cond}
    for op, want in ops.items():
        values = value if isinstance(value, list) else [value]
        try:
            ok = {
                "$eq": lambda: want in values,
                "$ne": lambda: want not in values,
                "$in": lambda: any(v in want for v in values),
                "$nin": lambda: not any(v in want for v in values),
                "$gt": lambda: value is not None and value > want,
                "$gte": lambda: value is not None and value >= want,
                "$lt": lambda: value is not None and value < want,
                "$lte": lambda: value is not None and value <= want,
                "$exists": lambda: present == bool(want),
            }[op]()
        except TypeError:
            ok = False
        if not ok:
            return False
    return True


def value_key(value):
    """A hashable key under which metadata values that every operator treats alike meet (a type
    as well as a value: True == 1.0); a dict inside gives an unhashable key."""
    if isinstance(value, list):
        return list, tuple(value_key(v) for v in value)
    return type(value), value


class Column:
    """One metadata field over the slots: a code for each slot's value (0: absent), and the
    (present, value) of each code, so that a condition is evaluated once per distinct value."""

    def __init__(self):
        self.codes = numpy.zeros(16, numpy.intp)
        self.code_of = {}
        self.seen = [(False, None)]

    def set(self, slot, value):
        self.over(slot + 1)
        try:
            code = self.code_of.setdefault(value_key(value), len(self.seen))
        except TypeError:  # a dict in it: a code of its own
            code = len(self.seen)
        if code == len(self.seen):
            self.seen.append((True, value))
        self.codes[slot] = code

    def unset(self, slot):
        if slot < len(self.codes):
            self.codes[slot] = 0

    def over(self, size):
        """The codes of the first `size` slots."""
        if len(self.codes) < size:
            self.codes = numpy.concatenate(
                [self.codes, numpy.zeros(max(size, 2 * len(self.codes)) - len(self.codes),
                                         numpy.intp)])
        return self.codes[:size]

    def verdicts(self, cond):
        """Whether the value of each code passes the condition."""
        return numpy.fromiter((field_passes(present, value, cond) for present, value in self.seen),
                              bool, len(self.seen))


class Rows:
    """The values of the vectors of one length, a row each, in a matrix that grows by doubling;
    a row whose vector has gone (or changed length) is marked with slot -1."""

    def __init__(self, width):
        self.width = width
        self.count = 0
        self.matrix = numpy.empty((0, width), numpy.float32)
        self.slots = numpy.empty(0, numpy.intp)
        self.norms = numpy.empty(0, numpy.float64)

    def add(self, slot, values):
        if self.count == len(self.slots):
            capacity = max(16, 2 * self.count)
            self.matrix = grown(self.matrix, capacity, self.count)
            self.slots = grown(self.slots, capacity, self.count)
            self.norms = grown(self.norms, capacity, self.count)
        row = self.count
        self.count += 1
        self.slots[row] = slot
        self.put(row, values)
        return row

    def put(self, row, values):
        self.matrix[row] = values
        self.norms[row] = norms(self.matrix[row:row + 1])[0]

    def drop(self, row):
        self.slots[row] = -1


def grown(array, capacity, used):
    bigger = numpy.empty((capacity,) + array.shape[1:], array.dtype)
    bigger[:used] = array[:used]
    return bigger


def norms(block):
    """The Euclidean norm of each row, in float64."""
    wide = block.astype(numpy.float64)
    return numpy.sqrt((wide * wide).sum(axis=1))


class Namespace:
    """The vectors of one namespace by id: for each, the object stored with it (the caller's
    message), its values (float32) and its metadata (a dict, for filters)."""

    def __init__(self):
        self.clear()

    def clear(self):
        # A slot per id, in the order ids were first written; an id deleted and written again
        # takes a new one. Dict order is slot order.
        self.slot_of = {}
        self.stored = []  # slot -> object, None once deleted
        self.metadata = []  # slot -> dict, None once deleted
        self.place = []  # slot -> (length, row in Rows), None once deleted
        self.alive = numpy.zeros(1, bool)  # slot -> live; one spare False at the end
        self.rows = {}  # length -> Rows
        self.columns = {}  # metadata field -> Column

    def __len__(self):
        return len(self.slot_of)

    def __contains__(self, vid):
        return vid in self.slot_of

    def get(self, vid):
        slot = self.slot_of.get(vid)
        return None if slot is None else self.stored[slot]

    def items(self):
        return ((vid, self.stored[slot]) for vid, slot in self.slot_of.items())

    def values(self, vid):
        """The values of a vector that is here, as a float32 array."""
        length, row = self.place[self.slot_of[vid]]
        return self.rows[length].matrix[row]

    def put(self, vid, stored, values, metadata):
        """Adds a vector, or replaces one (it keeps its place in the order)."""
        slot = self.slot_of.get(vid)
        if slot is None:
            slot = self.slot_of[vid] = len(self.stored)
            self.stored.append(None)
            self.metadata.append(None)
            self.place.append(None)
            if len(self.alive) <= slot + 1:
                self.alive = grown(self.alive, 2 * len(self.alive), len(self.alive))
            self.alive[slot] = True
            self.alive[slot + 1] = False
        self.stored[slot] = stored
        for key in self.metadata[slot] or ():
            if key not in metadata:
                self.columns[key].unset(slot)
        for key, value in metadata.items():
            self.column(key).set(slot, value)
        self.metadata[slot] = metadata
        if self.place[slot] is not None:
            length, row = self.place[slot]
            if length == len(values):
                self.rows[length].put(row, values)
                return
            self.rows[length].drop(row)
        rows = self.rows.get(len(values))
        if rows is None:
            rows = self.rows[len(values)] = Rows(len(values))
        self.place[slot] = (len(values), rows.add(slot, values))

    def remove(self, vid):
        slot = self.slot_of.pop(vid, None)
        if slot is None:
            return
        length, row = self.place[slot]
        self.rows[length].drop(row)
        self.stored[slot] = self.metadata[slot] = self.place[slot] = None
        self.alive[slot] = False
        if len(self.stored) > 64 and 2 * len(self.slot_of) < len(self.stored):
            self.compact()

    def compact(self):
        """Gives up the slots and rows of deleted vectors, keeping the order."""
        kept = [(vid, self.stored[slot], self.values(vid).copy(), self.metadata[slot])
                for vid, slot in self.slot_of.items()]
        self.clear()
        for entry in kept:
            self.put(*entry)

    def matching(self, flt):
        """The ids of the vectors whose metadata passes the filter."""
        passed = self.allowed(flt)
        return [vid for vid, slot in self.slot_of.items() if passed[slot]]

    def count(self, flt):
        return int(numpy.count_nonzero(self.allowed(flt)))

    def allowed(self, flt):
        """Live slots whose metadata passes the filter (None or {}: all), as a mask over the
        slots and the spare one."""
        passed = self.alive[:len(self.stored) + 1].copy()
        if flt:
            passed &= self.filter_mask(flt)
        return passed

    def filter_mask(self, flt):
        passed = numpy.ones(len(self.stored) + 1, bool)
        for key, cond in flt.items():
            if key == "$and":
                for part in cond:
                    passed &= self.filter_mask(part)
            elif key == "$or":
                either = numpy.zeros_like(passed)
                for part in cond:
                    either |= self.filter_mask(part)
                passed &= either
            else:
                column = self.column(key)
                if len(column.seen) > 2 * len(self.slot_of) + 16:
                    column = self.columns[key] = self.rebuilt(key)  # mostly values now gone
                passed &= column.verdicts(cond)[column.over(len(passed))]
        return passed

    def column(self, key):
        column = self.columns.get(key)
        if column is None:
            column = self.columns[key] = Column()
        return column

    def rebuilt(self, key):
        column = Column()
        for slot, metadata in enumerate(self.metadata):
            if metadata is not None and key in metadata:
                column.set(slot, metadata[key])
        return column

    def search(self, metric, target, top_k, flt):
        """The best `top_k` (score, stored object) pairs for the target values (float32), best
        first; with metric "cosine", "dotproduct" or "euclidean" (negated distance)."""
        if top_k == 0:
            return []
        with numpy.errstate(all="ignore"):  # inf and NaN values score as they come out
            return self.best(metric, numpy.asarray(target, numpy.float32), top_k,
                             self.allowed(flt))

    def best(self, metric, target, top_k, passed):
        candidates = [Candidates(rows, passed, metric, target) for rows in self.rows.values()]
        candidates = [c for c in candidates if len(c.slots)]
        if not candidates:
            return []
        lows = numpy.concatenate([c.low for c in candidates])
        if len(lows) > top_k:
            # The best top_k are among the rows that could score at least the top_k-th best
            # lower bound.
            least = numpy.partition(lows, len(lows) - top_k)[len(lows) - top_k]
            for c in candidates:
                c.narrow(c.high >= least)
        slots = numpy.concatenate([c.slots for c in candidates])
        scores = numpy.concatenate([c.exact() for c in candidates])
        if numpy.isnan(scores).any():
            return self.sorted_by_python([c.everything() for c in candidates], top_k)
        best = numpy.lexsort((slots, -scores))[:top_k]
        return [(float(scores[i]), self.stored[slots[i]]) for i in best]

    def sorted_by_python(self, scored, top_k):
        """Python's own sort of every score in slot order: with NaN scores there is no best."""
        slots = numpy.concatenate([s for s, _ in scored])
        scores = numpy.concatenate([v for _, v in scored])
        order = numpy.argsort(slots, kind="stable")
        pairs = [(float(scores[i]), self.stored[slots[i]]) for i in order]
        pairs.sort(key=lambda pair: -pair[0])
        return pairs[:top_k]


class Candidates:
    """The rows of one Rows that pass a filter, each with bounds of its score from float32
    arithmetic, and their exact (float64) scores on demand."""

    def __init__(self, rows, passed, metric, target):
        self.rows, self.metric = rows, metric
        self.target = target
        self.width = min(rows.width, len(target))
        used = rows.slots[:rows.count]
        self.passing = numpy.flatnonzero(passed[used])  # a slot of -1 reads the spare False
        self.picked, self.slots = self.passing, used[self.passing]
        if not len(self.picked):
            return
        n = self.width
        query = target[:n]
        # Reading only the rows that pass costs a copy; it pays when few do.
        if 4 * len(self.picked) < rows.count:
            dots = numpy.einsum("ij,j->i", rows.matrix[self.picked, :n], query)
        else:
            dots = numpy.einsum("ij,j->i", rows.matrix[:rows.count, :n], query)[self.picked]
        dots = dots.astype(numpy.float64)
        norm = rows.norms[self.picked]
        target_norm = norms(target[numpy.newaxis])[0]
        if n == rows.width:
            norm_n = norm
        else:
            norm_n = norms(rows.matrix[self.picked, :n])
        target_norm_n = norms(query[numpy.newaxis])[0]
        # |float32 dot - dot| <= n eps sum |a_i b_i| <= n eps |a| |b|, and the tiny products
        # lost to underflow; twice that, for the float64 steps around it.
        error = 2 * ((n + 2) * FLOAT32_EPSILON * norm_n * target_norm_n + n * FLOAT32_TINY)
        if metric == "euclidean":
            # |a - b|^2 = |a|^2 + |b|^2 - 2 a.b, whose float64 sums err as well.
            squares = norm_n * norm_n + target_norm_n * target_norm_n
            squared = squares - 2 * dots
            slack = 2 * error + 4 * (n + 2) * FLOAT64_EPSILON * squares
            self.low = -numpy.sqrt(numpy.maximum(squared + slack, 0))
            self.high = -numpy.sqrt(numpy.maximum(squared - slack, 0))
        else:
            scale = norm * target_norm if metric == "cosine" else numpy.ones_like(norm)
            scale = numpy.where(scale == 0, 1.0, scale)
            self.low = (dots - error) / scale
            self.high = (dots + error) / scale
        unknown = ~(numpy.isfinite(self.low) & numpy.isfinite(self.high))
        self.low[unknown] = -numpy.inf
        self.high[unknown] = numpy.inf

    def narrow(self, keep):
        self.picked, self.slots = self.picked[keep], self.slots[keep]
        self.low, self.high = self.low[keep], self.high[keep]

    def exact(self):
        n = self.width
        values = self.rows.matrix[self.picked, :n].astype(numpy.float64)
        query = self.target[:n].astype(numpy.float64)
        if self.metric == "euclidean":
            difference = values - query
            return -numpy.sqrt((difference * difference).sum(axis=1))
        dots = (values * query).sum(axis=1)
        if self.metric == "dotproduct":
            return dots
        norm = self.rows.norms[self.picked]
        target_norm = norms(self.target[numpy.newaxis])[0]
        usable = (norm != 0) & (target_norm != 0)
        return numpy.where(usable, dots / numpy.where(usable, norm * target_norm, 1.0), 0.0)

    def everything(self):
        """(slots, exact scores) of every row that passes, not only the candidates."""
        self.picked = self.passing
        self.slots = self.rows.slots[self.picked]
        return self.slots, self.exact()
