// Signed 32-bit integers from Python objects.
#include "module/binding/extract_i32.h"

#include <limits>

namespace larkspan::binding {

// Accepts ints and objects with __index__; floats are refused by PyNumber_Index, and values
// outside -2147483648 to 2147483647 raise OverflowError.
PyResult<std::int32_t> extract_i32(PyObject* object) {
  PyRef index = PyRef::steal(PyNumber_Index(object));
  if (!index) return fetched();
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // Separates a failed conversion from a real -1, which returns -1 with no error set.
  if (value == -1 && overflow == 0 && PyErr_Occurred()) return fetched();
  // Covers both values beyond long long, where the flag is set, and values only past the int32
  // bounds, such as 2147483648.
  if (overflow != 0 || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return raise(PyExc_OverflowError, "out of range integral type conversion attempted");
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace larkspan::binding
