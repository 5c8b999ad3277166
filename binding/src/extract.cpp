// Reading texts, numbers and lists of numbers from Python objects.
#include "larkspan/binding/extract.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "exact_floats.h"
#include "larkspan/binding/float_buffer.h"
#include "larkspan/binding/u32_buffer.h"

namespace larkspan::binding {

Err<PyErr> str_as_list_error() {
  return raise(PyExc_TypeError, "a str cannot be read as a list");
}

PyResult<std::string> extract_str(PyObject* object) {
  if (!PyUnicode_Check(object)) return downcast_error(object, kStrTarget);
  return utf8_of(object);
}

PyResult<double> extract_f64(PyObject* object) {
  if (PyFloat_CheckExact(object)) return PyFloat_AS_DOUBLE(object);
  const double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) return fetched();
  return value;
}

template <std::integral T>
PyResult<T> extract_integer(PyObject* object) {
  PyRef index = PyRef::steal(PyNumber_Index(object));
  if (!index) return fetched();
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (value == -1 && overflow == 0 && PyErr_Occurred()) return fetched();
  if constexpr (std::is_unsigned_v<T>) {
    if (overflow < 0 || (overflow == 0 && value < 0)) {
      // The interpreter's own refusal of a negative number for an unsigned type.
      PyLong_AsUnsignedLong(index.get());
      return fetched();
    }
  }
  if (overflow != 0 || value < static_cast<long long>(std::numeric_limits<T>::min()) ||
      value > static_cast<long long>(std::numeric_limits<T>::max())) {
    return raise(PyExc_OverflowError, "out of range integral type conversion attempted");
  }
  return static_cast<T>(value);
}
template PyResult<std::int32_t> extract_integer(PyObject* object);
template PyResult<std::uint32_t> extract_integer(PyObject* object);

PyResult<std::size_t> check_list_like(PyObject* object) {
  constexpr Py_ssize_t kLargestHint = Py_ssize_t{1} << 20;
  if (PyUnicode_Check(object)) return str_as_list_error();
  if (!PySequence_Check(object)) return downcast_error(object, kSequenceTarget);
  const Py_ssize_t length = PyObject_Length(object);
  if (length < 0) {
    // The hint is optional, so a __len__ that refuses is ignored; an interrupt in it is not.
    if (!pending_is_form_mismatch()) return fetched();
    PyErr_Clear();
    return std::size_t{0};
  }
  return static_cast<std::size_t>(std::min(length, kLargestHint));
}

namespace {

// convert_exact_floats for `out` as a whole: items within its size overwrite what it holds, the
// others are appended a block at a time, converted on the stack first, so that no room is cleared
// for them. `out` holds at least `from` items.
Py_ssize_t convert_exact_floats_into(PyObject* const* items, Py_ssize_t from, Py_ssize_t to,
                                     std::vector<float>& out) {
  const auto held = static_cast<Py_ssize_t>(out.size());
  Py_ssize_t i = from;
  if (from < held) i = convert_exact_floats(items, from, std::min(to, held), out.data() + from);
  if (i < held || i >= to) return i;
  // Growth by half at least: code run by an item (__float__) may lengthen the list every time.
  const auto needed = static_cast<std::size_t>(to);
  if (needed > out.capacity()) out.reserve(std::max(needed, out.capacity() + out.capacity() / 2));
  constexpr Py_ssize_t kBlock = 256;
  float block[kBlock];
  while (i < to) {
    const Py_ssize_t end = std::min(to, i + kBlock);
    const Py_ssize_t stop = convert_exact_floats(items, i, end, block);
    out.insert(out.end(), block, block + (stop - i));
    i = stop;
    if (stop < end) break;
  }
  return i;
}

PyObject* const* items_of(PyObject* list_or_tuple) {
  return PySequence_Fast_ITEMS(list_or_tuple);
}

// Exact lists and tuples. Exact floats are read in place; any other item may run code
// (__float__) that changes the list, so it is held while converted and the size is read again
// after it, as the list iterator does.
PyResult<void> read_list_or_tuple(PyObject* object, std::vector<float>& out) {
  Py_ssize_t i = 0;
  for (;;) {
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(object);
    i = convert_exact_floats_into(items_of(object), i, size, out);
    if (i >= size) break;
    PyRef held = PyRef::borrow(items_of(object)[i]);
    LARKSPAN_TRY_ASSIGN(const double value, extract_f64(held.get()));
    const float narrow = narrow_to_f32(value);
    if (static_cast<std::size_t>(i) < out.size()) {
      out[static_cast<std::size_t>(i)] = narrow;
    } else {
      out.push_back(narrow);
    }
    ++i;
  }
  out.resize(static_cast<std::size_t>(i));
  return Ok{};
}

}  // namespace

PyResult<void> extract_f32_list_into(PyObject* object, std::vector<float>& out) {
  // The direct paths overwrite what `out` holds, so that reused room is not cleared first. An
  // exact list or tuple passes check_list_like whatever it holds and needs no length hint.
  if (PyList_CheckExact(object) || PyTuple_CheckExact(object))
    return read_list_or_tuple(object, out);
  LARKSPAN_TRY_ASSIGN(const std::size_t hint, check_list_like(object));
  if (read_float_buffer(object, out)) return Ok{};
  out.clear();
  out.reserve(hint);
  return for_each_item(object, [&](PyObject* item) -> PyResult<void> {
    LARKSPAN_TRY_ASSIGN(const double value, extract_f64(item));
    out.push_back(narrow_to_f32(value));
    return Ok{};
  });
}

PyResult<std::vector<float>> extract_f32_list(PyObject* object) {
  std::vector<float> values;
  LARKSPAN_TRY(extract_f32_list_into(object, values));
  return values;
}

PyResult<std::vector<std::uint32_t>> extract_u32_list(PyObject* object) {
  std::vector<std::uint32_t> values;
  LARKSPAN_TRY_ASSIGN(const std::size_t hint, check_list_like(object));
  if (!PyList_CheckExact(object) && !PyTuple_CheckExact(object) &&
      read_u32_buffer(object, values)) {
    return values;
  }
  values.reserve(hint);
  LARKSPAN_TRY(for_each_item(object, [&](PyObject* item) -> PyResult<void> {
    LARKSPAN_TRY_ASSIGN(const std::uint32_t value, extract_u32(item));
    values.push_back(value);
    return Ok{};
  }));
  return values;
}

}  // namespace larkspan::binding
