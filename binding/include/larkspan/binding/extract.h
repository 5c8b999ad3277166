// Reading plain values out of Python objects: texts, numbers and lists of numbers.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "larkspan/binding/item_cursor.h"
#include "larkspan/binding/py_class.h"
#include "larkspan/binding/py_err.h"

namespace larkspan::binding {

// The binding layer's names for expected kinds in "'{type}' object cannot be converted to
// '{target}'".
inline constexpr char kStrTarget[] = "str";
inline constexpr char kBoolTarget[] = "bool";
inline constexpr char kSequenceTarget[] = "Sequence";
inline constexpr char kDictTarget[] = "dict";

// The refusal of a str offered where a list is expected (a TypeError).
Err<PyErr> str_as_list_error();

// A str (or subclass instance) as UTF-8; a str without a UTF-8 form fails with the
// interpreter's UnicodeEncodeError.
PyResult<std::string> extract_str(PyObject* object);

// The interpreter's conversion to a C double (floats, __float__, __index__).
PyResult<double> extract_f64(PyObject* object);

// The nearest 32-bit float; magnitudes beyond its range become infinities, NaN stays NaN.
inline float narrow_to_f32(double value) {
  return static_cast<float>(value);
}

// Any object the interpreter can use as an integer index (int, bool, __index__): others get the
// interpreter's TypeError; values below 0 for an unsigned T the interpreter's OverflowError,
// other values outside T's range an OverflowError "out of range integral type conversion
// attempted". Made for std::int32_t and std::uint32_t.
template <std::integral T>
PyResult<T> extract_integer(PyObject* object);

inline PyResult<std::int32_t> extract_i32(PyObject* object) {
  return extract_integer<std::int32_t>(object);
}
inline PyResult<std::uint32_t> extract_u32(PyObject* object) {
  return extract_integer<std::uint32_t>(object);
}

// Lists: any object that passes the sequence test except a str; items read in iteration order,
// the first failing item fails the list. Exact lists and tuples are walked directly, and the
// numeric buffers of array.array, memoryview and numpy.ndarray are read in place, with the same
// results as iterating them.
PyResult<std::vector<float>> extract_f32_list(PyObject* object);
// The same into `out`, whose contents are replaced (its room is kept, for reuse); after a
// failure they are unspecified.
PyResult<void> extract_f32_list_into(PyObject* object, std::vector<float>& out);
PyResult<std::vector<std::uint32_t>> extract_u32_list(PyObject* object);

// The common frame of every list reader: refusal of str and the sequence test. Returns the
// length as a capacity hint (0 when unknown: a form mismatch asking for it is ignored, any
// other error fails the reading), capped so that a lying __len__ cannot make the reader
// reserve absurd amounts of memory.
PyResult<std::size_t> check_list_like(PyObject* object);

// Calls `read_item(PyObject* item) -> PyResult<void>` for each item in iteration order, after
// check_list_like passed; the first failure ends the walk.
template <class ReadItem>
PyResult<void> for_each_item(PyObject* object, ReadItem&& read_item) {
  LARKSPAN_TRY_ASSIGN(ItemCursor items, ItemCursor::over(object));
  for (;;) {
    LARKSPAN_TRY_ASSIGN(const PyRef item, items.next());
    if (!item) return Ok{};
    LARKSPAN_TRY(read_item(item.get()));
  }
}

}  // namespace larkspan::binding
