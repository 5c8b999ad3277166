// Reading upsert items from Python and turning them into Vector records.
#include "larkspan/module/data_types/upsert_record.h"

#include <optional>

#include "larkspan/binding/display_text.h"
#include "larkspan/binding/extract.h"
#include "larkspan/module/data_types/metadata.h"
#include "larkspan/module/data_types/vector.h"

namespace larkspan {
namespace {

// The shapes' failures are never shown, so they are checked without making error objects;
// errors raised by the caller's own code on the way are cleared.
template <class T>
std::optional<T> quietly(PyResult<T> result) {
  if (!result.ok()) return std::nullopt;
  return std::move(result).value();
}

std::optional<UpsertRecord::TwoTuple> read_id_and_values(PyObject* tuple) {
  auto id = quietly(binding::extract_str(PyTuple_GET_ITEM(tuple, 0)));
  if (!id) return std::nullopt;
  auto values = quietly(binding::extract_f32_list(PyTuple_GET_ITEM(tuple, 1)));
  if (!values) return std::nullopt;
  return UpsertRecord::TwoTuple{std::move(*id), std::move(*values)};
}

std::string other_message(std::size_t position, PyObject* object) {
  return "Error in vector number " + std::to_string(position) +
         ": Found unexpected value: " + binding::str_text(object) +
         ".\nAllowed types are: Vector; Tuple[str, List[float]]; Tuple[str, List[float], dict]; "
         "Dict[str, Any]";
}

// The dict reader's errors with the item's position in them.
SdkError at_position(SdkError error, std::size_t position) {
  if (auto* missing = error.get_if<SdkError::MissingKey>()) {
    missing->vector_number = position;
    return error;
  }
  if (auto* unexpected = error.get_if<SdkError::UnexpectedValueType>()) {
    unexpected->vector_number = position;
    return error;
  }
  return SdkError::ValueError{"Error in vector number " + std::to_string(position) + ": " +
                              error.to_string()};
}

struct ToVector {
  std::size_t position;

  SdkResult<Vector> operator()(UpsertRecord::VectorObject& item) const {
    return std::move(item.vector);
  }
  SdkResult<Vector> operator()(UpsertRecord::TwoTuple& item) const {
    return Vector{std::move(item.id), std::move(item.values), std::nullopt, std::nullopt};
  }
  SdkResult<Vector> operator()(UpsertRecord::ThreeTuple& item) const {
    return Vector{std::move(item.id), std::move(item.values), std::nullopt,
                  std::move(item.metadata)};
  }
  SdkResult<Vector> operator()(UpsertRecord::Dict& item) const {
    auto vector = py::PyVector::from_dict(item.dict.get());
    if (!vector.ok()) return Err<SdkError>{at_position(std::move(vector).error(), position)};
    return vector;
  }
  SdkResult<Vector> operator()(UpsertRecord::Other& item) const {
    return Err<SdkError>{SdkError::ValueError{other_message(position, item.object.get())}};
  }
};

}  // namespace

UpsertRecord UpsertRecord::extract(PyObject* item) {
  if (py::VectorClass::is_instance(item)) {
    if (auto vector = quietly(py::PyVector::extract(item))) {
      return UpsertRecord(VectorObject{std::move(*vector)});
    }
  }
  if (PyTuple_Check(item) && PyTuple_GET_SIZE(item) == 2) {
    if (auto pair = read_id_and_values(item)) return UpsertRecord(std::move(*pair));
  }
  if (PyTuple_Check(item) && PyTuple_GET_SIZE(item) == 3) {
    if (auto pair = read_id_and_values(item)) {
      if (auto metadata = quietly(py::PyMetadataMap::extract(PyTuple_GET_ITEM(item, 2)))) {
        return UpsertRecord(
            ThreeTuple{std::move(pair->id), std::move(pair->values), std::move(*metadata)});
      }
    }
  }
  if (PyDict_Check(item)) return UpsertRecord(Dict{PyRef::borrow(item)});
  return other(item);
}

UpsertRecord UpsertRecord::other(PyObject* item) {
  return UpsertRecord(Other{PyRef::borrow(item)});
}

PyResult<std::vector<UpsertRecord>> UpsertRecord::extract_all(PyObject* vectors) {
  LARKSPAN_TRY_ASSIGN(const std::size_t hint, binding::check_list_like(vectors));
  std::vector<UpsertRecord> records;
  records.reserve(hint);
  LARKSPAN_TRY(binding::for_each_item(vectors, [&](PyObject* item) -> PyResult<void> {
    records.push_back(extract(item));
    return Ok{};
  }));
  return records;
}

SdkResult<Vector> UpsertRecord::to_vector(std::size_t position) && {
  return std::visit(ToVector{position}, variant_);
}

SdkResult<std::vector<Vector>> UpsertRecord::to_vectors(std::vector<UpsertRecord> records) {
  std::vector<larkspan::Vector> vectors;
  vectors.reserve(records.size());
  for (std::size_t position = 0; position < records.size(); ++position) {
    LARKSPAN_TRY_ASSIGN(larkspan::Vector vector, std::move(records[position]).to_vector(position));
    vectors.push_back(std::move(vector));
  }
  return vectors;
}

}  // namespace larkspan
