// Matching of call arguments to parameters, by position and by keyword.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "larkspan/binding/py_err.h"

namespace larkspan::binding {

// The parameters of one function: the first `required` of them must be given.
struct Signature {
  const char* function_name;  // as errors show it, e.g. "Vector()" or "Index.upsert()"
  const char* const* names;
  std::size_t count;
  std::size_t required;
};

// Fills out[0..count) with borrowed references (null for parameters not given).
PyResult<void> match_fastcall(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames, PyObject** out);
PyResult<void> match_tuple_dict(const Signature& signature, PyObject* args, PyObject* kwargs,
                                PyObject** out);

// Re-raises a TypeError met while reading argument `name` as "argument '{name}': {message}";
// any other exception passes unchanged.
PyErr argument_error(const char* name, PyErr error);

template <class T>
PyResult<T> with_argument_name(const char* name, PyResult<T> result) {
  if (result.ok()) return result;
  return Err<PyErr>{argument_error(name, std::move(result).error())};
}

// True when `object` is absent or None.
inline bool is_none_or_missing(PyObject* object) {
  return object == nullptr || object == Py_None;
}

}  // namespace larkspan::binding
