// The upsert request written from the caller's records, UpsertRequest through it, and
// QueryRequest with its values possibly written in place.
#include "larkspan/proto/requests.h"

#include <tuple>

#include "larkspan/proto/message_codec.h"

namespace larkspan::proto {
namespace {

// Each vector becomes one length-delimited record whose contents write_vector supplies.
// encode_fields runs this twice, so write_vector must write the same fields for an index in both
// passes.
void write_upsert_request_fields(FieldSink& sink, std::size_t vector_count,
                                 VectorFieldsWriter write_vector, std::string_view namespace_) {
  for (std::size_t i = 0; i < vector_count; ++i) {
    sink.begin_message(UpsertRequest::kVectors);
    write_vector(i, sink);
    sink.end_message();
  }
  // The namespace follows all vectors and is left out when empty.
  sink.string_field(UpsertRequest::kNamespace, namespace_);
}

}  // namespace

void encode_upsert_request(std::string& out, std::size_t vector_count,
                           VectorFieldsWriter write_vector, std::string_view namespace_) {
  encode_fields(out, [&](FieldSink& sink) {
    write_upsert_request_fields(sink, vector_count, write_vector, namespace_);
  });
}

void UpsertRequest::encode_raw(FieldSink& sink) const {
  // Each element writes its own fields into its record through the shared writer.
  write_upsert_request_fields(
      sink, vectors.size(),
      [this](std::size_t index, FieldSink& inner) { vectors[index].encode_raw(inner); },
      namespace_);
}

void QueryRequest::encode_raw(FieldSink& sink) const {
  std::apply(
      [&](const auto&... field) {
        const auto write = [&](const auto& each) {
          // When vector_filler is set it replaces the stored vector, and its count, as_is bytes
          // and fill go to packed_floats. The fields go out in the order fields() lists them.
          if (each.number == kVector && vector_filler != nullptr) {
            sink.packed_floats(kVector, vector_filler->count, vector_filler->as_is,
                               vector_filler->fill);
          } else {
            write_field(sink, each.number, this->*each.member);
          }
        };
        (write(field), ...);
      },
      fields());
}

}  // namespace larkspan::proto
