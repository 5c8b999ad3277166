// The reply messages of VectorService: fields, decoding and encoding.
#include "larkspan/proto/replies.h"

#include "larkspan/proto/message_codec.h"

namespace larkspan::proto {

// ---- UpsertResponse

void UpsertResponse::encode_raw(FieldSink& sink) const {
  // uint32_field leaves out a zero count, so a zero count encodes as an empty message.
  sink.uint32_field(kUpsertedCount, upserted_count);
}

std::size_t UpsertResponse::encoded_len() const {
  return encoded_len_of(*this);
}
void UpsertResponse::encode(std::vector<std::uint8_t>& out) const {
  encode_message(*this, out);
}

DecodeResult<void> UpsertResponse::merge_field(std::uint32_t number, WireType wire_type,
                                               Reader& reader, DecodeContext context) {
  // A repeated upserted_count overwrites the earlier one, because merge_uint32 assigns rather than
  // accumulates.
  if (number == kUpsertedCount) {
    return in_field(merge_uint32(wire_type, upserted_count, reader), kName, "upserted_count");
  }
  // Unknown fields are skipped with the same context, so any groups in them are checked against
  // the same budget.
  return skip_field(wire_type, number, reader, context);
}

DecodeResult<UpsertResponse> UpsertResponse::decode(std::span<const std::uint8_t> bytes) {
  return decode_message<UpsertResponse>(Reader(bytes));
}

// ---- FetchResponse

void FetchResponse::encode_raw(FieldSink& sink) const {
  // The map entries are written first, then the namespace, which is left out when empty.
  write_message_map(sink, kVectors, vectors);
  sink.string_field(kNamespace, namespace_);
}

std::size_t FetchResponse::encoded_len() const {
  return encoded_len_of(*this);
}
void FetchResponse::encode(std::vector<std::uint8_t>& out) const {
  encode_message(*this, out);
}

DecodeResult<void> FetchResponse::merge_field(std::uint32_t number, WireType wire_type,
                                              Reader& reader, DecodeContext context) {
  switch (number) {
    case kVectors:
      // Each record carries one map entry, and context is passed on for the message inside it.
      return in_field(merge_map_entry(wire_type, vectors, reader, context), kName, "vectors");
    case kNamespace:
      return in_field(merge_string(wire_type, namespace_, reader), kName, "namespace");
    default:
      return skip_field(wire_type, number, reader, context);
  }
}

DecodeResult<FetchResponse> FetchResponse::decode(std::span<const std::uint8_t> bytes) {
  return decode_message<FetchResponse>(Reader(bytes));
}

// ---- ScoredVector

void ScoredVector::encode_raw(FieldSink& sink) const {
  // The id is left out when empty, the score when its bits are zero, and the values when the list
  // is empty.
  sink.string_field(kId, id);
  sink.float_field(kScore, score);
  sink.packed_floats(kValues, values);
  write_optional_message(sink, kMetadata, metadata);
  write_optional_message(sink, kSparseValues, sparse_values);
}

std::size_t ScoredVector::encoded_len() const {
  return encoded_len_of(*this);
}
void ScoredVector::encode(std::vector<std::uint8_t>& out) const {
  encode_message(*this, out);
}

DecodeResult<void> ScoredVector::merge_field(std::uint32_t number, WireType wire_type,
                                             Reader& reader, DecodeContext context) {
  switch (number) {
    case kId:
      return in_field(merge_string(wire_type, id, reader), kName, "id");
    case kScore:
      return in_field(merge_float(wire_type, score, reader), kName, "score");
    case kValues:
      // Values may arrive packed or as one float per record, and both forms append to values.
      return in_field(merge_repeated_float(wire_type, values, reader), kName, "values");
    case kMetadata:
      // The context is passed on, so nesting inside metadata and sparse_values counts against the
      // same budget.
      return in_field(merge_optional_message(wire_type, metadata, reader, context), kName,
                      "metadata");
    case kSparseValues:
      return in_field(merge_optional_message(wire_type, sparse_values, reader, context), kName,
                      "sparse_values");
    default:
      return skip_field(wire_type, number, reader, context);
  }
}

DecodeResult<ScoredVector> ScoredVector::decode(std::span<const std::uint8_t> bytes) {
  return decode_message<ScoredVector>(Reader(bytes));
}

// ---- SingleQueryResults

void SingleQueryResults::encode_raw(FieldSink& sink) const {
  // Each match becomes its own length-delimited record.
  write_repeated_message(sink, kMatches, matches);
  sink.string_field(kNamespace, namespace_);
}

std::size_t SingleQueryResults::encoded_len() const {
  return encoded_len_of(*this);
}
void SingleQueryResults::encode(std::vector<std::uint8_t>& out) const {
  encode_message(*this, out);
}

DecodeResult<void> SingleQueryResults::merge_field(std::uint32_t number, WireType wire_type,
                                                   Reader& reader, DecodeContext context) {
  switch (number) {
    case kMatches:
      // Each matches record appends one element, so records arriving apart still collect in order.
      return in_field(merge_repeated_message(wire_type, matches, reader, context), kName,
                      "matches");
    case kNamespace:
      return in_field(merge_string(wire_type, namespace_, reader), kName, "namespace");
    default:
      return skip_field(wire_type, number, reader, context);
  }
}

DecodeResult<SingleQueryResults> SingleQueryResults::decode(std::span<const std::uint8_t> bytes) {
  return decode_message<SingleQueryResults>(Reader(bytes));
}

// ---- QueryResponse

void QueryResponse::encode_raw(FieldSink& sink) const {
  // Both repeated fields are written in full, results before matches, and the namespace follows,
  // left out when empty.
  write_repeated_message(sink, kResults, results);
  write_repeated_message(sink, kMatches, matches);
  sink.string_field(kNamespace, namespace_);
}

std::size_t QueryResponse::encoded_len() const {
  return encoded_len_of(*this);
}
void QueryResponse::encode(std::vector<std::uint8_t>& out) const {
  encode_message(*this, out);
}

DecodeResult<void> QueryResponse::merge_field(std::uint32_t number, WireType wire_type,
                                              Reader& reader, DecodeContext context) {
  switch (number) {
    case kResults:
      // Results and matches are kept apart: each record appends to the list named by its number.
      return in_field(merge_repeated_message(wire_type, results, reader, context), kName,
                      "results");
    case kMatches:
      return in_field(merge_repeated_message(wire_type, matches, reader, context), kName,
                      "matches");
    case kNamespace:
      return in_field(merge_string(wire_type, namespace_, reader), kName, "namespace");
    default:
      return skip_field(wire_type, number, reader, context);
  }
}

DecodeResult<QueryResponse> QueryResponse::decode(std::span<const std::uint8_t> bytes) {
  return decode_message<QueryResponse>(Reader(bytes));
}

// ---- NamespaceSummary

void NamespaceSummary::encode_raw(FieldSink& sink) const {
  // A zero vector_count encodes to nothing.
  sink.uint32_field(kVectorCount, vector_count);
}

std::size_t NamespaceSummary::encoded_len() const {
  return encoded_len_of(*this);
}
void NamespaceSummary::encode(std::vector<std::uint8_t>& out) const {
  encode_message(*this, out);
}

DecodeResult<void> NamespaceSummary::merge_field(std::uint32_t number, WireType wire_type,
                                                 Reader& reader, DecodeContext context) {
  // Only vector_count is read, and every other number is skipped.
  if (number == kVectorCount) {
    return in_field(merge_uint32(wire_type, vector_count, reader), kName, "vector_count");
  }
  return skip_field(wire_type, number, reader, context);
}

DecodeResult<NamespaceSummary> NamespaceSummary::decode(std::span<const std::uint8_t> bytes) {
  return decode_message<NamespaceSummary>(Reader(bytes));
}

// ---- DescribeIndexStatsResponse

void DescribeIndexStatsResponse::encode_raw(FieldSink& sink) const {
  // A zero dimension, a fullness whose bits are zero and a zero total count are all left out, so a
  // default reply encodes only its map entries.
  write_message_map(sink, kNamespaces, namespaces);
  sink.uint32_field(kDimension, dimension);
  sink.float_field(kIndexFullness, index_fullness);
  sink.uint32_field(kTotalVectorCount, total_vector_count);
}

std::size_t DescribeIndexStatsResponse::encoded_len() const {
  return encoded_len_of(*this);
}
void DescribeIndexStatsResponse::encode(std::vector<std::uint8_t>& out) const {
  encode_message(*this, out);
}

DecodeResult<void> DescribeIndexStatsResponse::merge_field(std::uint32_t number, WireType wire_type,
                                                           Reader& reader, DecodeContext context) {
  switch (number) {
    case kNamespaces:
      return in_field(merge_map_entry(wire_type, namespaces, reader, context), kName, "namespaces");
    case kDimension:
      return in_field(merge_uint32(wire_type, dimension, reader), kName, "dimension");
    case kIndexFullness:
      // merge_float requires the 32-bit wire type, so a varint under this number fails rather than
      // being skipped.
      return in_field(merge_float(wire_type, index_fullness, reader), kName, "index_fullness");
    case kTotalVectorCount:
      return in_field(merge_uint32(wire_type, total_vector_count, reader), kName,
                      "total_vector_count");
    default:
      return skip_field(wire_type, number, reader, context);
  }
}

DecodeResult<DescribeIndexStatsResponse> DescribeIndexStatsResponse::decode(
    std::span<const std::uint8_t> bytes) {
  return decode_message<DescribeIndexStatsResponse>(Reader(bytes));
}

// ---- DeleteResponse, UpdateResponse

DecodeResult<void> DeleteResponse::merge_field(std::uint32_t number, WireType wire_type,
                                               Reader& reader, DecodeContext context) {
  // No number is known, so every field is skipped, yet malformed input still fails in skip_field.
  return skip_field(wire_type, number, reader, context);
}

DecodeResult<DeleteResponse> DeleteResponse::decode(std::span<const std::uint8_t> bytes) {
  return decode_message<DeleteResponse>(Reader(bytes));
}

DecodeResult<UpdateResponse> UpdateResponse::decode(std::span<const std::uint8_t> bytes) {
  // The bytes are decoded as a DeleteResponse only to check them. The result is discarded and an
  // empty UpdateResponse is returned, since neither reads any field.
  LARKSPAN_TRY(DeleteResponse::decode(bytes));
  return UpdateResponse{};
}

}  // namespace larkspan::proto
