// Reading texts, numbers and lists of numbers from Python objects.
#include "module/binding/extract.h"

#include <algorithm>
#include <limits>

#include "module/binding/float_buffer.h"

namespace larkspan::binding {

// Sets a TypeError and returns the error value, so callers can return it directly.
Err<PyErr> str_as_list_error() {
  return raise(PyExc_TypeError, "a str cannot be read as a list");
}

// Accepts str and its subclasses only; bytes and anything else get the downcast error naming the
// str target.
PyResult<std::string> extract_str(PyObject* object) {
  if (!PyUnicode_Check(object)) return downcast_error(object, kStrTarget);
  return utf8_of(object);
}

PyResult<double> extract_f64(PyObject* object) {
  // An exact float is read directly; anything else goes through PyFloat_AsDouble, which can call
  // the object's conversion methods.
  if (PyFloat_CheckExact(object)) return PyFloat_AS_DOUBLE(object);
  const double value = PyFloat_AsDouble(object);
  // -1.0 is both a real value and the failure marker, so only a set error makes it a failure.
  if (value == -1.0 && PyErr_Occurred()) return fetched();
  return value;
}

PyResult<std::uint32_t> extract_u32(PyObject* object) {
  // PyNumber_Index accepts ints and objects with __index__ and raises TypeError for floats; steal
  // takes ownership of the new reference.
  PyRef index = PyRef::steal(PyNumber_Index(object));
  if (!index) return fetched();
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // A -1 result with no overflow flag and an error set means the conversion itself failed.
  if (value == -1 && overflow == 0 && PyErr_Occurred()) return fetched();
  // Too large either beyond long long (flag +1) or just past the uint32 maximum, so 4294967296
  // raises OverflowError while 4294967295 fits.
  if (overflow > 0 || (overflow == 0 &&
                       value > static_cast<long long>(std::numeric_limits<std::uint32_t>::max()))) {
    return raise(PyExc_OverflowError, "out of range integral type conversion attempted");
  }
  // A negative number, such as -1 or one below long long's range (flag -1), is converted again
  // just so the interpreter sets its own error, which is then fetched.
  if (overflow < 0 || value < 0) {
    // The interpreter's own refusal of a negative number for an unsigned type.
    PyLong_AsUnsignedLong(index.get());
    return fetched();
  }
  // The value is now within 0 to 4294967295.
  return static_cast<std::uint32_t>(value);
}

PyResult<std::size_t> check_list_like(PyObject* object) {
  // Caps the reservation at 1048576 items so an object reporting a huge length cannot make the
  // reservation that large.
  constexpr Py_ssize_t kLargestHint = Py_ssize_t{1} << 20;
  // A str is a sequence, but it is refused rather than read as a list of characters.
  if (PyUnicode_Check(object)) return str_as_list_error();
  if (!PySequence_Check(object)) return downcast_error(object, kSequenceTarget);
  const Py_ssize_t length = PyObject_Length(object);
  // A sequence whose length cannot be read is still accepted; its error is cleared and the hint is
  // 0.
  if (length < 0) {
    PyErr_Clear();
    return std::size_t{0};
  }
  return static_cast<std::size_t>(std::min(length, kLargestHint));
}

// Exact lists and tuples are indexed directly; otherwise read_float_buffer is tried, and if it
// does not fill the values, the object is iterated item by item.
PyResult<std::vector<float>> extract_f32_list(PyObject* object) {
  std::vector<float> values;
  LARKSPAN_TRY_ASSIGN(const std::size_t hint, check_list_like(object));
  values.reserve(hint);
  if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
    // Exact floats are read in place; any other item may run code (__float__) that changes
    // the list, so it is held while converted and the size is read again at every step, as
    // the list iterator does.
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(object); ++i) {
      // A borrowed reference, kept alive by the list only while no other code runs.
      PyObject* item = PySequence_Fast_GET_ITEM(object, i);
      if (PyFloat_CheckExact(item)) {
        values.push_back(narrow_to_f32(PyFloat_AS_DOUBLE(item)));
        continue;
      }
      // Taking its own reference keeps the item alive even if its conversion removes it from the
      // list.
      PyRef held = PyRef::borrow(item);
      LARKSPAN_TRY_ASSIGN(const double value, extract_f64(held.get()));
      values.push_back(narrow_to_f32(value));
    }
    return values;
  }
  // A true result means the values were read from the object's buffer and no iteration is needed.
  if (read_float_buffer(object, values)) return values;
  LARKSPAN_TRY(for_each_item(object, [&](PyObject* item) -> PyResult<void> {
    LARKSPAN_TRY_ASSIGN(const double value, extract_f64(item));
    values.push_back(narrow_to_f32(value));
    return Ok{};
  }));
  return values;
}

// Each item must convert with extract_u32; the first failure ends the loop and returns that error.
PyResult<std::vector<std::uint32_t>> extract_u32_list(PyObject* object) {
  std::vector<std::uint32_t> values;
  LARKSPAN_TRY_ASSIGN(const std::size_t hint, check_list_like(object));
  values.reserve(hint);
  LARKSPAN_TRY(for_each_item(object, [&](PyObject* item) -> PyResult<void> {
    LARKSPAN_TRY_ASSIGN(const std::uint32_t value, extract_u32(item));
    values.push_back(value);
    return Ok{};
  }));
  return values;
}

}  // namespace larkspan::binding
