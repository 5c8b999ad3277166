// Upsert items converted one at a time, straight into the encoded request.
#include "data_types/upsert_items.h"

#include <variant>

#include "data_types/upsert_size.h"
#include "larkspan/binding/extract.h"
#include "larkspan/binding/float_buffer.h"
#include "larkspan/client_sdk/utils/record_conversions.h"
#include "larkspan/module/data_types/metadata.h"
#include "larkspan/module/data_types/vector.h"

namespace larkspan::py {
namespace {

// Only exact lists and tuples tell their true length; any other may lie about it.
std::size_t expected_length(PyObject* vectors) {
  if (PyList_CheckExact(vectors) || PyTuple_CheckExact(vectors))
    return static_cast<std::size_t>(PySequence_Fast_GET_SIZE(vectors));
  return 0;
}

void encode(proto::UpsertRequestEncoder& encoder, const larkspan::Vector& vector) {
  encoder.add_vector(
      [&](proto::FieldSink& sink) { conversions::write_vector_fields(sink, vector); });
}

}  // namespace

PyResult<UpsertItems> UpsertItems::read(PyObject* vectors) {
  LARKSPAN_TRY(binding::check_list_like(vectors));
  UpsertItems items(expected_length(vectors), least_encoded_size(vectors));
  LARKSPAN_TRY(binding::for_each_item(vectors, [&](PyObject* item) { return items.add(item); }));
  return items;
}

PyResult<void> UpsertItems::add(PyObject* item) {
  const std::size_t position = position_++;
  const bool failed = unconverted_ || failure_;
  // A Vector object's record is encoded where it lies, without the copy that extract makes.
  if (!failed && VectorClass::is_instance(item)) {
    if (auto borrowed = VectorClass::borrow(item); borrowed.ok()) {
      encode(encoder_, *borrowed.value());
      return Ok{};
    }
  }
  if (!failed) {
    LARKSPAN_TRY_ASSIGN(const bool added, add_tuple(item, position));
    if (added) return Ok{};
  }
  LARKSPAN_TRY_ASSIGN(UpsertRecord record, UpsertRecord::extract(item));
  if (failed) return Ok{};
  if (std::holds_alternative<UpsertRecord::Other>(record.variant())) {
    fail_as_other(item, position);
    return Ok{};
  }
  auto vector = std::move(record).to_vector(position);
  if (!vector.ok()) {
    ReadError error = std::move(vector).error();
    if (auto* raised = std::get_if<PyErr>(&error)) return err(std::move(*raised));
    failure_ = std::get<SdkError>(std::move(error));
    return Ok{};
  }
  encode(encoder_, vector.value());
  return Ok{};
}

PyResult<bool> UpsertItems::add_tuple(PyObject* item, std::size_t position) {
  if (!PyTuple_Check(item)) return false;
  const Py_ssize_t size = PyTuple_GET_SIZE(item);
  if (size != 2 && size != 3) return false;
  // In UpsertRecord::extract's order: the id, the values, the metadata; the first form mismatch
  // makes the item one of no known shape (a tuple is never a dict), and any other failure ends
  // the reading.
  auto id = binding::extract_str(PyTuple_GET_ITEM(item, 0));
  if (!id.ok()) {
    LARKSPAN_TRY(binding::pass_over_form_mismatch(std::move(id).error()));
    return false;
  }
  // The values go into the request at once: reading the metadata may run the caller's code,
  // which could change a buffer's items, and what is sent is what they were when read.
  auto begun = begin_vector(id.value(), PyTuple_GET_ITEM(item, 1));
  if (!begun.ok()) {
    LARKSPAN_TRY(binding::pass_over_form_mismatch(std::move(begun).error()));
    fail_as_other(item, position);
    return true;
  }
  if (size == 2) {
    encoder_.end_vector(proto::FieldWriter());
    return true;
  }
  PyObject* given = PyTuple_GET_ITEM(item, 2);
  if (flat_metadata_.read(given)) {
    encoder_.end_vector([&](proto::FieldSink& sink) {
      proto::write_vector_fields_after_values(sink, flat_metadata_.encoded());
    });
    return true;
  }
  // A failure leaves the vector begun, in a request that is then never sent.
  auto metadata = PyMetadataMap::extract(given);
  if (!metadata.ok()) {
    LARKSPAN_TRY(binding::pass_over_form_mismatch(std::move(metadata).error()));
    fail_as_other(item, position);
    return true;
  }
  const auto write_metadata = [&](proto::FieldSink& sink) {
    conversions::write_metadata_fields(sink, metadata.value());
  };
  encoder_.end_vector([&](proto::FieldSink& sink) {
    proto::write_vector_fields_after_values(sink, write_metadata, nullptr);
  });
  return true;
}

PyResult<void> UpsertItems::begin_vector(std::string_view id, PyObject* values) {
  const binding::FloatBufferItems buffer(values);
  if (!buffer) {
    LARKSPAN_TRY(binding::extract_f32_list_into(values, values_room_));
    encoder_.begin_vector([&](proto::FieldSink& sink) {
      proto::write_vector_fields(sink, id, values_room_, proto::FieldWriter(), nullptr);
    });
    return Ok{};
  }
  // Float32 rows go into the request as they lie, then corrected in place.
  const auto fill = [&](std::uint8_t* out) { buffer.write_le(out); };
  const auto correct = [&](std::uint8_t* copy) { buffer.correct_le(copy); };
  const std::uint8_t* as_is = buffer.le_bytes();
  const proto::FloatsFiller floats = as_is != nullptr
                                         ? proto::FloatsFiller{buffer.count(), correct, as_is}
                                         : proto::FloatsFiller{buffer.count(), fill};
  encoder_.begin_vector([&](proto::FieldSink& sink) {
    proto::write_vector_fields(sink, id, floats, proto::FieldWriter(), nullptr);
  });
  return Ok{};
}

void UpsertItems::fail_as_other(PyObject* item, std::size_t position) {
  unconverted_ = UpsertRecord::other(item);
  unconverted_position_ = position;
}

SdkResult<proto::EncodedUpsert> UpsertItems::finish(std::string_view namespace_) && {
  if (unconverted_) {
    auto error = std::move(*unconverted_).to_vector(unconverted_position_);
    // An item of no known shape is refused with a text alone, which no code of the caller's
    // can fail: its str() is shown whatever it raises.
    return Err<SdkError>{std::get<SdkError>(std::move(error).error())};
  }
  if (failure_) return Err<SdkError>{std::move(*failure_)};
  return std::move(encoder_).finish(namespace_);
}

}  // namespace larkspan::py
