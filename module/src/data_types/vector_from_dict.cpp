// Reading a Vector from the dict form of an upsert item.
#include "data_types/dict_reading.h"
#include "larkspan/binding/display_text.h"
#include "larkspan/binding/extract.h"
#include "larkspan/module/data_types/metadata.h"
#include "larkspan/module/data_types/sparse_values.h"
#include "larkspan/module/data_types/vector.h"

namespace larkspan::py {
namespace {

constexpr char kSparsePrefix[] = "sparse_values: ";

// The sparse dict's errors as the vector dict reports them.
SdkError as_sparse_values_error(SdkError error) {
  if (auto* missing = error.get_if<SdkError::MissingKey>()) {
    missing->key = kSparsePrefix + missing->key;
    return error;
  }
  if (auto* unexpected = error.get_if<SdkError::UnexpectedValueType>()) {
    unexpected->key = kSparsePrefix + unexpected->key;
    return error;
  }
  return SdkError::ValueError{"Error in 'sparse_values: " + error.to_string()};
}

}  // namespace

SdkResult<PyVector::Payload> PyVector::from_dict(PyObject* dict) {
  LARKSPAN_TRY(data_types::check_dict_keys(dict, {"id", "values", "sparse_values", "metadata"}));
  Payload vector;

  PyRef id = data_types::dict_entry(dict, "id");
  if (!id) return err(SdkError::MissingKey{0, "id"});
  auto id_text = binding::extract_str(id.get());
  if (!id_text.ok()) {
    return err(SdkError::UnexpectedValueType{0, "id", "String", binding::repr_text(id.get())});
  }
  vector.id = std::move(id_text).value();

  LARKSPAN_TRY_ASSIGN(vector.values, data_types::dict_values(dict));

  if (PyRef sparse = data_types::dict_entry(dict, "sparse_values")) {
    if (!PyDict_Check(sparse.get())) {
      return err(SdkError::UnexpectedValueType{0, "sparse_values", "dict",
                                               binding::repr_text(sparse.get())});
    }
    auto read_sparse = SparseValues::from_dict(sparse.get());
    if (!read_sparse.ok()) return err(as_sparse_values_error(std::move(read_sparse).error()));
    vector.sparse_values = std::move(read_sparse).value();
  }

  PyRef metadata = data_types::dict_entry(dict, "metadata");
  LARKSPAN_TRY_ASSIGN(vector.metadata, metadata_from_py(metadata.get()));
  return vector;
}

SdkResult<std::optional<larkspan::MetadataMap>> PyVector::metadata_from_py(PyObject* value) {
  if (value == nullptr) return std::nullopt;
  auto map = PyMetadataMap::extract(value);
  // The reading's own error is dropped: the item's error names the whole value instead.
  if (!map.ok()) {
    return err(SdkError::UnexpectedValueType{0, "metadata", "dict", binding::repr_text(value)});
  }
  return std::optional<larkspan::MetadataMap>(std::move(map).value());
}

}  // namespace larkspan::py
