// Reading signed 32-bit integers from Python objects.
#pragma once

#include <cstdint>

#include "module/binding/py_err.h"

namespace larkspan::binding {

// Any object the interpreter can use as an integer index (int, bool, __index__): others get the
// interpreter's TypeError; values outside the signed 32-bit range an OverflowError "out of
// range integral type conversion attempted".
PyResult<std::int32_t> extract_i32(PyObject* object);

}  // namespace larkspan::binding
