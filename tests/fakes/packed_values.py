"""The values of each vector of an UpsertRequest, read from its bytes as float32 arrays: a float
object each, as the decoded message gives them, costs more than all the rest of an upsert.

Reads only what protobuf's decoder has accepted already; values that are not packed (one field
a float, which is legal too) make it give up, and the caller reads the decoded message.
"""
import numpy

LITTLE_ENDIAN_FLOAT32 = numpy.dtype("<f4")
VECTORS = 1  # UpsertRequest.vectors
VALUES = 2  # Vector.values
LENGTH_DELIMITED, FIXED32, FIXED64, VARINT = 2, 5, 1, 0


def varint(raw, pos):
    result = shift = 0
    while True:
        byte = raw[pos]
        pos += 1
        result |= (byte & 0x7F) << shift
        if byte < 0x80:
            return result, pos
        shift += 7


def fields(raw, start, end):
    """(field number, wire type, start, end of its payload) of each field in raw[start:end];
    stops at a group (None)."""
    pos = start
    while pos < end:
        key, pos = varint(raw, pos)
        number, wire = key >> 3, key & 7
        if wire == VARINT:
            _, after = varint(raw, pos)
        elif wire == LENGTH_DELIMITED:
            size, pos = varint(raw, pos)
            after = pos + size
        elif wire == FIXED32:
            after = pos + 4
        elif wire == FIXED64:
            after = pos + 8
        else:
            yield None
            return
        yield number, wire, pos, after
        pos = after


def vector_values(raw, start, end):
    chunks = []
    for field in fields(raw, start, end):
        if field is None or (field[0] == VALUES and field[1] != LENGTH_DELIMITED):
            return None
        number, _, begin, after = field
        if number == VALUES:
            if (after - begin) % 4:
                return None
            chunks.append(numpy.frombuffer(raw, LITTLE_ENDIAN_FLOAT32, (after - begin) // 4,
                                           begin))
    if len(chunks) == 1:
        return chunks[0]
    return numpy.concatenate(chunks) if chunks else numpy.empty(0, LITTLE_ENDIAN_FLOAT32)


def upserted_values(raw, vectors):
    """The values of each of `vectors` (the decoded request's) as read from `raw`, the request's
    bytes; from the decoded vector where those bytes do not say them packed."""
    found = []
    for field in fields(raw, 0, len(raw)):
        if field is None:
            found = []
            break
        number, wire, begin, after = field
        if number == VECTORS and wire == LENGTH_DELIMITED:
            found.append(vector_values(raw, begin, after))
    if len(found) != len(vectors):
        found = [None] * len(vectors)
    return [values if values is not None and len(values) == len(vector.values)
            else numpy.array(vector.values, numpy.float32)
            for values, vector in zip(found, vectors)]
