// Runs of exact floats among a list's items, narrowed to 32 bits where they lie.
#pragma once

#include "larkspan/binding/py_ref.h"

namespace larkspan::binding {

// Converts the exact floats among items [from, to) into out[0, to - from), stopping at the first
// other item; returns the index it stopped at. Each value rounds as narrow_to_f32 rounds it. No
// Python code runs, so the items stay put.
Py_ssize_t convert_exact_floats(PyObject* const* items, Py_ssize_t from, Py_ssize_t to, float* out);

}  // namespace larkspan::binding
