// Reading a Vector from the dict form of an upsert item.
#include "data_types/dict_reading.h"
#include "larkspan/binding/display_text.h"
#include "larkspan/binding/extract.h"
#include "larkspan/module/data_types/metadata.h"
#include "larkspan/module/data_types/sparse_values.h"
#include "larkspan/module/data_types/vector.h"

namespace larkspan::py {
namespace {

// Prepended to key names reported by the nested sparse dict, so a missing key k reads as
// "sparse_values: k".
constexpr char kSparsePrefix[] = "sparse_values: ";

// The sparse dict's refusals as the vector dict reports them.
SdkError as_sparse_values_error(SdkError error) {
  // MissingKey and UnexpectedValueType keep their kind and get only the prefixed key, so code that
  // matches on the kind still sees it.
  if (auto* missing = error.get_if<SdkError::MissingKey>()) {
    missing->key = kSparsePrefix + missing->key;
    return error;
  }
  if (auto* unexpected = error.get_if<SdkError::UnexpectedValueType>()) {
    unexpected->key = kSparsePrefix + unexpected->key;
    return error;
  }
  // Any other refusal becomes a ValueError that carries the original error's text.
  return SdkError::ValueError{"Error in 'sparse_values: " + error.to_string()};
}

}  // namespace

ReadResult<PyVector::Payload> PyVector::from_dict(PyObject* dict) {
  // The keys are checked against the four accepted names before any value is read.
  LARKSPAN_TRY(data_types::check_dict_keys(dict, {"id", "values", "sparse_values", "metadata"}));
  Payload vector;

  LARKSPAN_TRY_ASSIGN(PyRef id, data_types::dict_entry(dict, "id"));
  // dict_entry gives an empty reference for an absent key; an absent id is reported as a
  // MissingKey.
  if (!id) return err(SdkError::MissingKey{0, "id"});
  LARKSPAN_TRY_ASSIGN(vector.id, data_types::entry_of_kind(binding::extract_str(id.get()), "id",
                                                           "String", id.get()));

  LARKSPAN_TRY_ASSIGN(vector.values, data_types::dict_values(dict));

  LARKSPAN_TRY_ASSIGN(PyRef sparse, data_types::dict_entry(dict, "sparse_values"));
  if (sparse) {
    // PyDict_Check also admits dict subclasses; any other value is refused, and the error carries
    // its repr.
    if (!PyDict_Check(sparse.get())) {
      return err(SdkError::UnexpectedValueType{0, "sparse_values", "dict",
                                               binding::repr_text(sparse.get())});
    }
    auto read_sparse = SparseValues::from_dict(sparse.get());
    // The nested refusal goes through rewrite_refusal with as_sparse_values_error, which reports
    // it under the sparse_values prefix.
    if (!read_sparse.ok())
      return err(errors::rewrite_refusal(std::move(read_sparse).error(), as_sparse_values_error));
    vector.sparse_values = std::move(read_sparse).value();
  }

  LARKSPAN_TRY_ASSIGN(PyRef metadata, data_types::dict_entry(dict, "metadata"));
  // An absent metadata entry arrives here as null, which metadata_from_py turns into an empty
  // optional.
  LARKSPAN_TRY_ASSIGN(vector.metadata, metadata_from_py(metadata.get()));
  return vector;
}

ReadResult<std::optional<larkspan::MetadataMap>> PyVector::metadata_from_py(PyObject* value) {
  // Null means the dict had no metadata entry.
  if (value == nullptr) return std::nullopt;
  // A refusal's own text is dropped: the item's error names the whole value instead.
  LARKSPAN_TRY_ASSIGN(auto map, data_types::entry_of_kind(PyMetadataMap::extract(value), "metadata",
                                                          "dict", value));
  return std::optional<larkspan::MetadataMap>(std::move(map));
}

}  // namespace larkspan::py
