// Reading the arguments of the Index methods, each error naming its argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "larkspan/client_sdk/data_types/metadata.h"
#include "larkspan/client_sdk/data_types/sparse_values.h"
#include "larkspan/module/utils/errors.h"

namespace larkspan::py::index_args {

// A str; absent gives the empty string (the default namespace), None is refused.
PyResult<std::string> namespace_text(PyObject* value);
// Exactly True or False; absent is false, anything else (an int too) is refused.
PyResult<bool> boolean(const char* name, PyObject* value);
// Absent or None: no values.
PyResult<std::optional<std::vector<float>>> optional_values(const char* name, PyObject* value);
// Absent or None: none; otherwise a SparseValues object (a dict is refused).
PyResult<std::optional<larkspan::SparseValues>> optional_sparse_values(const char* name,
                                                                       PyObject* value);
// Absent or None: no map; otherwise a dict read as metadata.
PyResult<std::optional<larkspan::MetadataMap>> optional_metadata(const char* name, PyObject* value);
// What both queries take after their own arguments, in this order.
struct QueryOptions {
  std::string namespace_;
  std::optional<larkspan::MetadataMap> filter;
  bool include_values = false;
  bool include_metadata = false;
};
// given[0..3]: namespace, filter, include_values, include_metadata, read in that order.
PyResult<QueryOptions> query_options(PyObject* const* given);
// A sequence (a str refused) of str.
PyResult<std::vector<std::string>> ids(const char* name, PyObject* value);

}  // namespace larkspan::py::index_args
