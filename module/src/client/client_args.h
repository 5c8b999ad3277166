// Reading the arguments of the Client's constructor and methods, each error naming its
// argument ("argument '{name}': ...").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "larkspan/module/utils/errors.h"

namespace larkspan::py::client_args {

using MetadataConfig = std::map<std::string, std::vector<std::string>>;

// A str (or subclass); absent or None is absent for the optional forms.
PyResult<std::string> text(const char* name, PyObject* value);
PyResult<std::optional<std::string>> optional_text(const char* name, PyObject* value);
// A signed 32-bit integer (TypeError, or OverflowError outside the range).
PyResult<std::int32_t> int32(const char* name, PyObject* value);
PyResult<std::optional<std::int32_t>> optional_int32(const char* name, PyObject* value);
// A sequence (a str refused) of str; errors name no argument.
PyResult<std::vector<std::string>> text_list(PyObject* value);
// A dict (or subclass) of str keys to sequences of str, a str value refused.
PyResult<std::optional<MetadataConfig>> optional_metadata_config(const char* name, PyObject* value);

}  // namespace larkspan::py::client_args
