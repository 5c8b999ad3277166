// proto::Vector and proto::SparseValues: fields, encoding and decoding.
#include "larkspan/proto/vector.h"

#include "larkspan/proto/message_codec.h"

namespace larkspan::proto {
namespace {

// The fields of a SparseValues from its parts.
void write_sparse_values_fields(FieldSink& sink, SparseView sparse) {
  // The indices are written before the values, each as one packed field of the SparseValues
  // record.
  sink.packed_uint32s(SparseValues::kIndices, sparse.indices);
  sink.packed_floats(SparseValues::kValues, sparse.values);
}

}  // namespace

// Metadata, then sparse values, each as a nested message between begin_message and end_message;
// either is left out when absent (an empty writer or a null pointer).
void write_vector_fields_after_values(FieldSink& sink, FieldWriter write_metadata,
                                      const SparseView* sparse) {
  if (write_metadata) {
    sink.begin_message(Vector::kMetadata);
    write_metadata(sink);
    sink.end_message();
  }
  if (sparse != nullptr) {
    sink.begin_message(Vector::kSparseValues);
    write_sparse_values_fields(sink, *sparse);
    sink.end_message();
  }
}

// This overload writes no sparse values, and `encoded_metadata` must already hold the Metadata's
// contents, without key or length.
void write_vector_fields_after_values(FieldSink& sink, std::string_view encoded_metadata) {
  // A message's record is its key, its length and its contents, as begin_message writes it.
  sink.bytes_field(Vector::kMetadata, encoded_metadata);
}

namespace {

// Shared by both write_vector_fields overloads: `write_values` writes only the values field, so
// the order is always id, values, metadata, sparse values.
template <class Values>
void write_vector_fields_of(FieldSink& sink, std::string_view id, const Values& write_values,
                            FieldWriter write_metadata, const SparseView* sparse) {
  sink.string_field(Vector::kId, id);
  write_values(sink);
  write_vector_fields_after_values(sink, write_metadata, sparse);
}

}  // namespace

void write_vector_fields(FieldSink& sink, std::string_view id, std::span<const float> values,
                         FieldWriter write_metadata, const SparseView* sparse) {
  write_vector_fields_of(
      sink, id, [&](FieldSink& inner) { inner.packed_floats(Vector::kValues, values); },
      write_metadata, sparse);
}

void write_vector_fields(FieldSink& sink, std::string_view id, FloatsFiller values,
                         FieldWriter write_metadata, const SparseView* sparse) {
  write_vector_fields_of(
      sink, id,
      [&](FieldSink& inner) {
        // The floats come from the filler instead of a span; count, as_is and fill go to
        // packed_floats as they are.
        inner.packed_floats(Vector::kValues, values.count, values.as_is, values.fill);
      },
      write_metadata, sparse);
}

// ---- SparseValues

void SparseValues::encode_raw(FieldSink& sink) const {
  // A SparseValues encodes through the same writer as the sparse values nested in a Vector, so
  // both give the same bytes.
  write_sparse_values_fields(sink, SparseView{indices, values});
}

// ---- Vector

void Vector::encode_raw(FieldSink& sink) const {
  // The lambda is wrapped into a FieldWriter only when metadata is set, so `metadata` is
  // dereferenced only then.
  const auto write_metadata = [this](FieldSink& inner) { metadata->encode_raw(inner); };
  // The view points into sparse_values and outlives the write_vector_fields call, so the pointer
  // passed stays valid throughout.
  std::optional<SparseView> sparse;
  if (sparse_values) sparse = SparseView{sparse_values->indices, sparse_values->values};
  write_vector_fields(sink, id, values, metadata ? FieldWriter(write_metadata) : FieldWriter(),
                      sparse ? &*sparse : nullptr);
}

}  // namespace larkspan::proto
