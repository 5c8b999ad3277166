// The upsert request written straight from the records: no message is built on the way.
#include <utility>

#include "larkspan/client_sdk/data_types/metadata_walk.h"
#include "larkspan/client_sdk/utils/record_conversions.h"
#include "larkspan/proto/request_buffer.h"

namespace larkspan::conversions {
namespace {

// A StringVal, BoolVal or NumberVal as the kind of a Value.
void write_leaf(proto::FieldSink& sink, const MetadataValue& value) {
  if (const auto* text = value.get_if<MetadataValue::StringVal>()) {
    proto::write_string_value(sink, text->value);
  } else if (const auto* flag = value.get_if<MetadataValue::BoolVal>()) {
    proto::write_bool_value(sink, flag->value);
  } else if (const auto* number = value.get_if<MetadataValue::NumberVal>()) {
    proto::write_number_value(sink, number->value);
  }
}

}  // namespace

void write_metadata_fields(proto::FieldSink& sink, const MetadataMap& map) {
  walk_metadata(
      map, proto::StructContentsWriter{sink, [](proto::FieldSink& out, const MetadataValue& value) {
                                         write_leaf(out, value);
                                       }});
}

void write_vector_fields(proto::FieldSink& sink, const Vector& vector) {
  proto::SparseView sparse_view;
  if (vector.sparse_values) {
    sparse_view = {vector.sparse_values->indices, vector.sparse_values->values};
  }
  auto write_metadata = [&](proto::FieldSink& metadata_sink) {
    write_metadata_fields(metadata_sink, *vector.metadata);
  };
  proto::write_vector_fields(
      sink, vector.id, vector.values,
      vector.metadata ? proto::FieldWriter(write_metadata) : proto::FieldWriter(),
      vector.sparse_values ? &sparse_view : nullptr);
}

proto::EncodedUpsert encode_upsert(const std::vector<Vector>& vectors,
                                   std::string_view namespace_) {
  // The records are all there: measured first, the request takes one buffer of its exact size.
  proto::EncodedUpsert encoded{proto::new_request_buffer(0), vectors.size()};
  proto::encode_upsert_request(
      encoded.buffer, vectors.size(),
      [&](std::size_t index, proto::FieldSink& sink) { write_vector_fields(sink, vectors[index]); },
      namespace_);
  return encoded;
}

}  // namespace larkspan::conversions
