// Readers of the Index methods' arguments over the binding layer's extractors.
#include "index/index_args.h"

#include "larkspan/binding/args.h"
#include "larkspan/binding/extract.h"
#include "larkspan/module/data_types/metadata.h"
#include "larkspan/module/data_types/vector.h"

namespace larkspan::py::index_args {

PyResult<std::string> namespace_text(PyObject* value) {
  if (value == nullptr) return std::string();
  return binding::with_argument_name("namespace", binding::extract_str(value));
}

PyResult<bool> boolean(const char* name, PyObject* value) {
  if (value == nullptr) return false;
  if (value == Py_True) return true;
  if (value == Py_False) return false;
  return Err<PyErr>{
      binding::argument_error(name, binding::downcast_error(value, binding::kBoolTarget).error)};
}

PyResult<std::optional<std::vector<float>>> optional_values(const char* name, PyObject* value) {
  if (binding::is_none_or_missing(value)) return std::nullopt;
  LARKSPAN_TRY_ASSIGN(std::vector<float> values,
                      binding::with_argument_name(name, binding::extract_f32_list(value)));
  return std::optional<std::vector<float>>(std::move(values));
}

PyResult<std::optional<larkspan::SparseValues>> optional_sparse_values(const char* name,
                                                                       PyObject* value) {
  return binding::with_argument_name(name, PyVector::extract_sparse_values_arg(value));
}

PyResult<std::optional<larkspan::MetadataMap>> optional_metadata(const char* name,
                                                                 PyObject* value) {
  if (binding::is_none_or_missing(value)) return std::nullopt;
  LARKSPAN_TRY_ASSIGN(larkspan::MetadataMap map,
                      binding::with_argument_name(name, py::PyMetadataMap::extract(value)));
  return std::optional<larkspan::MetadataMap>(std::move(map));
}

PyResult<std::vector<std::string>> ids(const char* name, PyObject* value) {
  auto read = [&]() -> PyResult<std::vector<std::string>> {
    LARKSPAN_TRY_ASSIGN(const std::size_t hint, binding::check_list_like(value));
    std::vector<std::string> out;
    out.reserve(hint);
    LARKSPAN_TRY(binding::for_each_item(value, [&](PyObject* item) -> PyResult<void> {
      LARKSPAN_TRY_ASSIGN(std::string id, binding::extract_str(item));
      out.push_back(std::move(id));
      return Ok{};
    }));
    return out;
  };
  return binding::with_argument_name(name, read());
}

}  // namespace larkspan::py::index_args
