// Reading buffers of native integers in place as unsigned 32-bit values.
#pragma once

#include <cstdint>
#include <vector>

#include "larkspan/binding/py_ref.h"

namespace larkspan::binding {

// For an exact array.array, memoryview or numpy.ndarray with one dimension of native integer
// items (8 to 64 bits, signed or not) whose values all lie in 0..4294967295: replaces the
// contents of `out` with them and returns true. Returns false (no error pending, `out` empty)
// otherwise, also when a value is out of range: iterating the object then gives the
// interpreter's error for it.
bool read_u32_buffer(PyObject* object, std::vector<std::uint32_t>& out);

}  // namespace larkspan::binding
