// Reading float32/float64 buffers in place, for exporters whose iteration yields their items.
#pragma once

#include <vector>

#include "module/binding/py_ref.h"

namespace larkspan::binding {

// For an exact array.array or memoryview with one dimension of native float32 or float64
// items: appends the items, narrowed to 32 bits exactly as iterating them would, and returns
// true. Returns false (with no error pending) for every other object, which is then iterated.
bool read_float_buffer(PyObject* object, std::vector<float>& out);

}  // namespace larkspan::binding
