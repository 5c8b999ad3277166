// Shared steps of reading a record from a Python dict: the key checks and the entry lookup.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "larkspan/module/utils/errors.h"

namespace larkspan::data_types {

// Every key must be a str ("Couldn't retrieve dictionary keys") and one of `allowed`
// ("Found unexpected keys: " and the others, quoted, in the dict's order).
SdkResult<void> check_dict_keys(PyObject* dict, std::initializer_list<std::string_view> allowed);

// The entry under `key`, held; null when absent.
PyRef dict_entry(PyObject* dict, const char* key);

// The floats under "values", which must be there.
SdkResult<std::vector<float>> dict_values(PyObject* dict);

}  // namespace larkspan::data_types
