// Shared steps of reading a record from a Python dict: the key checks and the entry lookup.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "larkspan/module/utils/errors.h"

namespace larkspan::data_types {

// Every key must be a str ("Couldn't retrieve dictionary keys") and one of `allowed`
// ("Found unexpected keys: " and the others, quoted, in the dict's order).
ReadResult<void> check_dict_keys(PyObject* dict, std::initializer_list<std::string_view> allowed);

// The entry under `key`, held; null when absent.
PyResult<PyRef> dict_entry(PyObject* dict, const char* key);

// The UnexpectedValueType refusal of `value` under `key` when its reading failed only because it
// is not of the `expected` kind; any other failure (an interrupt in the caller's own code)
// unchanged.
ReadError refusal_unless_raised(PyErr failure, const char* key, const char* expected,
                                PyObject* value);

template <class T>
ReadResult<T> entry_of_kind(PyResult<T> read, const char* key, const char* expected,
                            PyObject* value) {
  if (read.ok()) return std::move(read).value();
  return Err<ReadError>{refusal_unless_raised(std::move(read).error(), key, expected, value)};
}

// The floats under "values", which must be there.
ReadResult<std::vector<float>> dict_values(PyObject* dict);

}  // namespace larkspan::data_types
