// The request messages of VectorService: fields, encoding and decoding.
#include "larkspan/proto/requests.h"

#include "larkspan/proto/message_codec.h"

namespace larkspan::proto {
namespace {

void write_repeated_strings(FieldSink& sink, std::uint32_t number,
                            const std::vector<std::string>& values) {
  for (const std::string& value : values) sink.bytes_field(number, value);
}

}  // namespace

// ---- UpsertRequest

void write_upsert_request_fields(FieldSink& sink, std::size_t vector_count,
                                 VectorFieldsWriter write_vector, std::string_view namespace_) {
  for (std::size_t i = 0; i < vector_count; ++i) {
    sink.begin_message(UpsertRequest::kVectors);
    write_vector(i, sink);
    sink.end_message();
  }
  sink.string_field(UpsertRequest::kNamespace, namespace_);
}

void encode_upsert_request(std::vector<std::uint8_t>& out, std::size_t vector_count,
                           VectorFieldsWriter write_vector, std::string_view namespace_) {
  encode_fields(out, [&](FieldSink& sink) {
    write_upsert_request_fields(sink, vector_count, write_vector, namespace_);
  });
}

void encode_upsert_request(std::string& out, std::size_t vector_count,
                           VectorFieldsWriter write_vector, std::string_view namespace_) {
  encode_fields(out, [&](FieldSink& sink) {
    write_upsert_request_fields(sink, vector_count, write_vector, namespace_);
  });
}

void UpsertRequest::encode_raw(FieldSink& sink) const {
  write_upsert_request_fields(
      sink, vectors.size(),
      [this](std::size_t index, FieldSink& inner) { vectors[index].encode_raw(inner); },
      namespace_);
}

std::size_t UpsertRequest::encoded_len() const {
  return encoded_len_of(*this);
}
void UpsertRequest::encode(std::vector<std::uint8_t>& out) const {
  encode_message(*this, out);
}

DecodeResult<void> UpsertRequest::merge_field(std::uint32_t number, WireType wire_type,
                                              Reader& reader, DecodeContext context) {
  switch (number) {
    case kVectors:
      return in_field(merge_repeated_message(wire_type, vectors, reader, context), kName,
                      "vectors");
    case kNamespace:
      return in_field(merge_string(wire_type, namespace_, reader), kName, "namespace");
    default:
      return skip_field(wire_type, number, reader, context);
  }
}

DecodeResult<UpsertRequest> UpsertRequest::decode(std::span<const std::uint8_t> bytes) {
  return decode_message<UpsertRequest>(Reader(bytes));
}

// ---- DeleteRequest

void DeleteRequest::encode_raw(FieldSink& sink) const {
  write_repeated_strings(sink, kIds, ids);
  sink.bool_field(kDeleteAll, delete_all);
  sink.string_field(kNamespace, namespace_);
  write_optional_message(sink, kFilter, filter);
}

std::size_t DeleteRequest::encoded_len() const {
  return encoded_len_of(*this);
}
void DeleteRequest::encode(std::vector<std::uint8_t>& out) const {
  encode_message(*this, out);
}

DecodeResult<void> DeleteRequest::merge_field(std::uint32_t number, WireType wire_type,
                                              Reader& reader, DecodeContext context) {
  switch (number) {
    case kIds:
      return in_field(merge_repeated_string(wire_type, ids, reader), kName, "ids");
    case kDeleteAll:
      return in_field(merge_bool(wire_type, delete_all, reader), kName, "delete_all");
    case kNamespace:
      return in_field(merge_string(wire_type, namespace_, reader), kName, "namespace");
    case kFilter:
      return in_field(merge_optional_message(wire_type, filter, reader, context), kName, "filter");
    default:
      return skip_field(wire_type, number, reader, context);
  }
}

DecodeResult<DeleteRequest> DeleteRequest::decode(std::span<const std::uint8_t> bytes) {
  return decode_message<DeleteRequest>(Reader(bytes));
}

// ---- FetchRequest

void FetchRequest::encode_raw(FieldSink& sink) const {
  write_repeated_strings(sink, kIds, ids);
  sink.string_field(kNamespace, namespace_);
}

std::size_t FetchRequest::encoded_len() const {
  return encoded_len_of(*this);
}
void FetchRequest::encode(std::vector<std::uint8_t>& out) const {
  encode_message(*this, out);
}

DecodeResult<void> FetchRequest::merge_field(std::uint32_t number, WireType wire_type,
                                             Reader& reader, DecodeContext context) {
  switch (number) {
    case kIds:
      return in_field(merge_repeated_string(wire_type, ids, reader), kName, "ids");
    case kNamespace:
      return in_field(merge_string(wire_type, namespace_, reader), kName, "namespace");
    default:
      return skip_field(wire_type, number, reader, context);
  }
}

DecodeResult<FetchRequest> FetchRequest::decode(std::span<const std::uint8_t> bytes) {
  return decode_message<FetchRequest>(Reader(bytes));
}

// ---- QueryVector

void QueryVector::encode_raw(FieldSink& sink) const {
  sink.packed_floats(kValues, values);
  sink.uint32_field(kTopK, top_k);
  sink.string_field(kNamespace, namespace_);
  write_optional_message(sink, kFilter, filter);
  write_optional_message(sink, kSparseValues, sparse_values);
}

std::size_t QueryVector::encoded_len() const {
  return encoded_len_of(*this);
}
void QueryVector::encode(std::vector<std::uint8_t>& out) const {
  encode_message(*this, out);
}

DecodeResult<void> QueryVector::merge_field(std::uint32_t number, WireType wire_type,
                                            Reader& reader, DecodeContext context) {
  switch (number) {
    case kValues:
      return in_field(merge_repeated_float(wire_type, values, reader), kName, "values");
    case kTopK:
      return in_field(merge_uint32(wire_type, top_k, reader), kName, "top_k");
    case kNamespace:
      return in_field(merge_string(wire_type, namespace_, reader), kName, "namespace");
    case kFilter:
      return in_field(merge_optional_message(wire_type, filter, reader, context), kName, "filter");
    case kSparseValues:
      return in_field(merge_optional_message(wire_type, sparse_values, reader, context), kName,
                      "sparse_values");
    default:
      return skip_field(wire_type, number, reader, context);
  }
}

DecodeResult<QueryVector> QueryVector::decode(std::span<const std::uint8_t> bytes) {
  return decode_message<QueryVector>(Reader(bytes));
}

// ---- QueryRequest

void QueryRequest::encode_raw(FieldSink& sink) const {
  sink.string_field(kNamespace, namespace_);
  sink.uint32_field(kTopK, top_k);
  write_optional_message(sink, kFilter, filter);
  sink.bool_field(kIncludeValues, include_values);
  sink.bool_field(kIncludeMetadata, include_metadata);
  write_repeated_message(sink, kQueries, queries);
  sink.packed_floats(kVector, vector);
  sink.string_field(kId, id);
  write_optional_message(sink, kSparseVector, sparse_vector);
}

std::size_t QueryRequest::encoded_len() const {
  return encoded_len_of(*this);
}
void QueryRequest::encode(std::vector<std::uint8_t>& out) const {
  encode_message(*this, out);
}

DecodeResult<void> QueryRequest::merge_field(std::uint32_t number, WireType wire_type,
                                             Reader& reader, DecodeContext context) {
  switch (number) {
    case kNamespace:
      return in_field(merge_string(wire_type, namespace_, reader), kName, "namespace");
    case kTopK:
      return in_field(merge_uint32(wire_type, top_k, reader), kName, "top_k");
    case kFilter:
      return in_field(merge_optional_message(wire_type, filter, reader, context), kName, "filter");
    case kIncludeValues:
      return in_field(merge_bool(wire_type, include_values, reader), kName, "include_values");
    case kIncludeMetadata:
      return in_field(merge_bool(wire_type, include_metadata, reader), kName, "include_metadata");
    case kQueries:
      return in_field(merge_repeated_message(wire_type, queries, reader, context), kName,
                      "queries");
    case kVector:
      return in_field(merge_repeated_float(wire_type, vector, reader), kName, "vector");
    case kId:
      return in_field(merge_string(wire_type, id, reader), kName, "id");
    case kSparseVector:
      return in_field(merge_optional_message(wire_type, sparse_vector, reader, context), kName,
                      "sparse_vector");
    default:
      return skip_field(wire_type, number, reader, context);
  }
}

DecodeResult<QueryRequest> QueryRequest::decode(std::span<const std::uint8_t> bytes) {
  return decode_message<QueryRequest>(Reader(bytes));
}

// ---- UpdateRequest

void UpdateRequest::encode_raw(FieldSink& sink) const {
  sink.string_field(kId, id);
  sink.packed_floats(kValues, values);
  write_optional_message(sink, kSetMetadata, set_metadata);
  sink.string_field(kNamespace, namespace_);
  write_optional_message(sink, kSparseValues, sparse_values);
}

std::size_t UpdateRequest::encoded_len() const {
  return encoded_len_of(*this);
}
void UpdateRequest::encode(std::vector<std::uint8_t>& out) const {
  encode_message(*this, out);
}

DecodeResult<void> UpdateRequest::merge_field(std::uint32_t number, WireType wire_type,
                                              Reader& reader, DecodeContext context) {
  switch (number) {
    case kId:
      return in_field(merge_string(wire_type, id, reader), kName, "id");
    case kValues:
      return in_field(merge_repeated_float(wire_type, values, reader), kName, "values");
    case kSetMetadata:
      return in_field(merge_optional_message(wire_type, set_metadata, reader, context), kName,
                      "set_metadata");
    case kNamespace:
      return in_field(merge_string(wire_type, namespace_, reader), kName, "namespace");
    case kSparseValues:
      return in_field(merge_optional_message(wire_type, sparse_values, reader, context), kName,
                      "sparse_values");
    default:
      return skip_field(wire_type, number, reader, context);
  }
}

DecodeResult<UpdateRequest> UpdateRequest::decode(std::span<const std::uint8_t> bytes) {
  return decode_message<UpdateRequest>(Reader(bytes));
}

// ---- DescribeIndexStatsRequest

void DescribeIndexStatsRequest::encode_raw(FieldSink& sink) const {
  write_optional_message(sink, kFilter, filter);
}

std::size_t DescribeIndexStatsRequest::encoded_len() const {
  return encoded_len_of(*this);
}
void DescribeIndexStatsRequest::encode(std::vector<std::uint8_t>& out) const {
  encode_message(*this, out);
}

DecodeResult<void> DescribeIndexStatsRequest::merge_field(std::uint32_t number, WireType wire_type,
                                                          Reader& reader, DecodeContext context) {
  if (number == kFilter) {
    return in_field(merge_optional_message(wire_type, filter, reader, context), kName, "filter");
  }
  return skip_field(wire_type, number, reader, context);
}

DecodeResult<DescribeIndexStatsRequest> DescribeIndexStatsRequest::decode(
    std::span<const std::uint8_t> bytes) {
  return decode_message<DescribeIndexStatsRequest>(Reader(bytes));
}

}  // namespace larkspan::proto
