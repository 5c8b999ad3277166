// The shared pretty printer of the records' __repr__ texts.
#pragma once

#include <cstddef>
#include <string>

#include "larkspan/module/utils/errors.h"

namespace larkspan::data_types {

// One line per entry, in the dict's order: "{lead}{key}: {str(value)}\n"; a nested dict as
// "{lead}{key}:\n" followed by its own entries indented two more; a list through a slice of at
// most five items, with "..." after it when it has six or more. Fails only with the exception
// of slicing a list.
PyResult<std::string> format_dict(PyObject* dict, std::size_t indent);

// The text of a record's __repr__: `header` (ending in a line feed), then the record's dict
// printed with the indent 2.
PyResult<PyRef> record_repr(const char* header, const PyRef& dict);

// The docstring of every record's to_dict.
inline constexpr char kToDictDoc[] = "to_dict($self)\n--\n\n";

}  // namespace larkspan::data_types
