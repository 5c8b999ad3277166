// Readers of the Index methods' arguments over the binding layer's extractors.
#include "index/index_args.h"

#include "client/client_args.h"
#include "larkspan/binding/args.h"
#include "larkspan/binding/extract.h"
#include "larkspan/module/data_types/metadata.h"
#include "larkspan/module/data_types/vector.h"

namespace larkspan::py::index_args {

PyResult<std::string> namespace_text(PyObject* value) {
  // nullptr is what an unpassed optional slot holds, and it gives the empty string. None is not
  // caught here: it goes to extract_str like any other object.
  if (value == nullptr) return std::string();
  return binding::with_argument_name("namespace", binding::extract_str(value));
}

PyResult<bool> boolean(const char* name, PyObject* value) {
  if (value == nullptr) return false;
  // These are identity comparisons with the two singletons. So 1 or 0, though equal to True and
  // False in Python, fall through to the error built from downcast_error against kBoolTarget.
  if (value == Py_True) return true;
  if (value == Py_False) return false;
  return Err<PyErr>{
      binding::argument_error(name, binding::downcast_error(value, binding::kBoolTarget).error)};
}

PyResult<std::optional<std::vector<float>>> optional_values(const char* name, PyObject* value) {
  // Unlike namespace_text and boolean, this treats both nullptr and None as absent.
  if (binding::is_none_or_missing(value)) return std::nullopt;
  LARKSPAN_TRY_ASSIGN(std::vector<float> values,
                      binding::with_argument_name(name, binding::extract_f32_list(value)));
  return std::optional<std::vector<float>>(std::move(values));
}

PyResult<std::optional<larkspan::SparseValues>> optional_sparse_values(const char* name,
                                                                       PyObject* value) {
  // There is no absent or None check here: extract_sparse_values_arg decides both, and only its
  // error gets the argument name.
  return binding::with_argument_name(name, PyVector::extract_sparse_values_arg(value));
}

PyResult<std::optional<larkspan::MetadataMap>> optional_metadata(const char* name,
                                                                 PyObject* value) {
  if (binding::is_none_or_missing(value)) return std::nullopt;
  LARKSPAN_TRY_ASSIGN(larkspan::MetadataMap map,
                      binding::with_argument_name(name, py::PyMetadataMap::extract(value)));
  return std::optional<larkspan::MetadataMap>(std::move(map));
}

// given must point at four slots in the order namespace, filter, include_values, include_metadata;
// query passes given + 3 and query_by_id passes given + 2. The first failing read returns at once,
// so a bad namespace is reported before a bad filter.
PyResult<QueryOptions> query_options(PyObject* const* given) {
  QueryOptions options;
  LARKSPAN_TRY_ASSIGN(options.namespace_, namespace_text(given[0]));
  LARKSPAN_TRY_ASSIGN(options.filter, optional_metadata("filter", given[1]));
  LARKSPAN_TRY_ASSIGN(options.include_values, boolean("include_values", given[2]));
  LARKSPAN_TRY_ASSIGN(options.include_metadata, boolean("include_metadata", given[3]));
  return options;
}

PyResult<std::vector<std::string>> ids(const char* name, PyObject* value) {
  return binding::with_argument_name(name, client_args::text_list(value));
}

}  // namespace larkspan::py::index_args
