// Making new Python objects from plain values. These fail only when memory is exhausted, which
// ends the call with an internal failure (a C++ exception caught at the boundary).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "larkspan/binding/py_ref.h"

namespace larkspan::binding {

// The pending Python exception of a C-API call that cannot fail but for exhausted memory,
// thrown as an internal failure.
[[noreturn]] void throw_pending_as_internal_failure();

// Bytes that are not UTF-8 (never from Python; possible from the wire) become U+FFFD.
PyRef new_str(std::string_view text);
PyRef new_int(long long value);
PyRef new_uint(unsigned long long value);
PyRef new_float(double value);
PyRef new_bool(bool value);
PyRef none();

PyRef new_list(std::size_t size);
// Fills slot `index` of a list made by new_list.
void list_set(PyObject* list, std::size_t index, PyRef value);
PyRef new_dict();
void dict_set(PyObject* dict, std::string_view key, const PyRef& value);

PyRef new_float_list(const std::vector<float>& values);
PyRef new_u32_list(const std::vector<std::uint32_t>& values);
PyRef new_str_list(const std::vector<std::string>& values);

// None for an absent value, else `convert(value)`.
template <class T, class Convert>
PyRef optional_to_py(const std::optional<T>& value, Convert&& convert) {
  if (!value.has_value()) return none();
  return convert(*value);
}

inline PyRef optional_str(const std::optional<std::string>& value) {
  return optional_to_py(value, [](const std::string& text) { return new_str(text); });
}

inline PyRef optional_int(const std::optional<std::int32_t>& value) {
  return optional_to_py(value, [](std::int32_t number) { return new_int(number); });
}

}  // namespace larkspan::binding
