// The fewest bytes an upsert's items encode to, told from the objects as they lie.
#pragma once

#include <cstddef>

#include "larkspan/binding/py_ref.h"

namespace larkspan::py {

// A size that the encoding of the items of `vectors` (an exact list or tuple) surely reaches
// when every item converts: each item's framing, and of its id, values and metadata what can
// be counted without running any of the caller's code. 0 for any other object.
std::size_t least_encoded_size(PyObject* vectors);

}  // namespace larkspan::py
