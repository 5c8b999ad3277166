// Reading upsert items from Python and turning them into Vector records.
#include "larkspan/module/data_types/upsert_record.h"

#include <optional>
#include <variant>

#include "larkspan/binding/display_text.h"
#include "larkspan/binding/extract.h"
#include "larkspan/module/data_types/metadata.h"
#include "larkspan/module/data_types/vector.h"

namespace larkspan {
namespace {

// A shape's reading: its value, nothing when the item is not of that shape, or the caller's own
// exception that passes unchanged. The shapes' refusals are never shown, so they are dropped.
template <class T>
PyResult<std::optional<T>> shape(PyResult<T> read) {
  if (read.ok()) return std::optional<T>(std::move(read).value());
  // A form mismatch is dropped and becomes an empty optional, so the caller can try the next
  // shape. Any other error, such as an exception raised by the caller's code during the reading,
  // returns unchanged.
  LARKSPAN_TRY(binding::pass_over_form_mismatch(std::move(read).error()));
  return std::optional<T>();
}

// The caller has checked the tuple's size. The values are read only once the id is a str, and
// either mismatch gives nothing, so the item falls through to the later shapes.
PyResult<std::optional<UpsertRecord::TwoTuple>> read_id_and_values(PyObject* tuple) {
  LARKSPAN_TRY_ASSIGN(auto id, shape(binding::extract_str(PyTuple_GET_ITEM(tuple, 0))));
  if (!id) return std::optional<UpsertRecord::TwoTuple>();
  LARKSPAN_TRY_ASSIGN(auto values, shape(binding::extract_f32_list(PyTuple_GET_ITEM(tuple, 1))));
  if (!values) return std::optional<UpsertRecord::TwoTuple>();
  return std::optional(UpsertRecord::TwoTuple{std::move(*id), std::move(*values)});
}

// The position is counted from 0, and the item appears as its str() text.
std::string other_message(std::size_t position, PyObject* object) {
  return "Error in vector number " + std::to_string(position) +
         ": Found unexpected value: " + binding::str_text(object) +
         ".\nAllowed types are: Vector; Tuple[str, List[float]]; Tuple[str, List[float], dict]; "
         "Dict[str, Any]";
}

// The dict reader's errors with the item's position in them.
SdkError at_position(SdkError error, std::size_t position) {
  // The two refusals that carry a vector number get the position written in place. Any other
  // refusal is wrapped in a ValueError: for example, position 3 and a refusal reading "bad" give
  // "Error in vector number 3: bad".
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

// Vector objects and tuples always convert; tuples get no sparse values, and a two-tuple gets no
// metadata. Only a dict can fail with the dict reader's error, and Other always fails.
struct ToVector {
  std::size_t position;

  ReadResult<Vector> operator()(UpsertRecord::VectorObject& item) const {
    return std::move(item.vector);
  }
  ReadResult<Vector> operator()(UpsertRecord::TwoTuple& item) const {
    return Vector{std::move(item.id), std::move(item.values), std::nullopt, std::nullopt};
  }
  ReadResult<Vector> operator()(UpsertRecord::ThreeTuple& item) const {
    return Vector{std::move(item.id), std::move(item.values), std::nullopt,
                  std::move(item.metadata)};
  }
  ReadResult<Vector> operator()(UpsertRecord::Dict& item) const {
    auto vector = py::PyVector::from_dict(item.dict.get());
    if (vector.ok()) return vector;
    // The dict reader's error passes through rewrite_refusal with at_position, so that the refusal
    // names this item's position.
    return err(errors::rewrite_refusal(std::move(vector).error(), [this](SdkError refusal) {
      return at_position(std::move(refusal), position);
    }));
  }
  ReadResult<Vector> operator()(UpsertRecord::Other& item) const {
    return err(SdkError::ValueError{other_message(position, item.object.get())});
  }
};

}  // namespace

// The shapes are tried in this order: Vector object, two-tuple, three-tuple, dict. A tuple whose
// id, values or metadata do not convert is never a dict, so it ends as Other. A Vector object
// whose reading mismatches continues through the same checks.
PyResult<UpsertRecord> UpsertRecord::extract(PyObject* item) {
  if (py::VectorClass::is_instance(item)) {
    LARKSPAN_TRY_ASSIGN(auto vector, shape(py::PyVector::extract(item)));
    if (vector) return UpsertRecord(VectorObject{std::move(*vector)});
  }
  if (PyTuple_Check(item) && PyTuple_GET_SIZE(item) == 2) {
    LARKSPAN_TRY_ASSIGN(auto pair, read_id_and_values(item));
    if (pair) return UpsertRecord(std::move(*pair));
  }
  if (PyTuple_Check(item) && PyTuple_GET_SIZE(item) == 3) {
    LARKSPAN_TRY_ASSIGN(auto pair, read_id_and_values(item));
    if (pair) {
      LARKSPAN_TRY_ASSIGN(auto metadata,
                          shape(py::PyMetadataMap::extract(PyTuple_GET_ITEM(item, 2))));
      if (metadata) {
        return UpsertRecord(
            ThreeTuple{std::move(pair->id), std::move(pair->values), std::move(*metadata)});
      }
    }
  }
  // The dict is only kept here. Its entries are read in to_vector, where the position is known for
  // the error.
  if (PyDict_Check(item)) return UpsertRecord(Dict{PyRef::borrow(item)});
  return other(item);
}

UpsertRecord UpsertRecord::other(PyObject* item) {
  return UpsertRecord(Other{PyRef::borrow(item)});
}

// The reserve uses the hint from check_list_like. Reading stops only on an exception, so items of
// no known shape are still collected and refused later by to_vectors.
PyResult<std::vector<UpsertRecord>> UpsertRecord::extract_all(PyObject* vectors) {
  LARKSPAN_TRY_ASSIGN(const std::size_t hint, binding::check_list_like(vectors));
  std::vector<UpsertRecord> records;
  records.reserve(hint);
  LARKSPAN_TRY(binding::for_each_item(vectors, [&](PyObject* item) -> PyResult<void> {
    LARKSPAN_TRY_ASSIGN(UpsertRecord record, extract(item));
    records.push_back(std::move(record));
    return Ok{};
  }));
  return records;
}

ReadResult<Vector> UpsertRecord::to_vector(std::size_t position) && {
  return std::visit(ToVector{position}, variant_);
}

// Records are converted in order and stop at the first one that fails. The error therefore names
// the lowest failing position, counted from 0, and any records after it are left unconverted.
ReadResult<std::vector<Vector>> UpsertRecord::to_vectors(std::vector<UpsertRecord> records) {
  std::vector<larkspan::Vector> vectors;
  vectors.reserve(records.size());
  for (std::size_t position = 0; position < records.size(); ++position) {
    LARKSPAN_TRY_ASSIGN(larkspan::Vector vector, std::move(records[position]).to_vector(position));
    vectors.push_back(std::move(vector));
  }
  return vectors;
}

}  // namespace larkspan
