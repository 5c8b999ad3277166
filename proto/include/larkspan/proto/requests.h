// The request messages of VectorService, and the upsert encoder that works from records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "larkspan/proto/field_sink.h"
#include "larkspan/proto/function_ref.h"
#include "larkspan/proto/reader.h"
#include "larkspan/proto/struct.h"
#include "larkspan/proto/vector.h"

namespace larkspan::proto {

// Every message below offers: encode_raw (its fields into a sink, no key or length of its
// own), encoded_len, encode (appends the whole message to a buffer), merge_field (one field
// read into the message) and decode (a whole message from bytes, or the DecodeError).

struct UpsertRequest {
  static constexpr std::string_view kName = "UpsertRequest";
  static constexpr std::uint32_t kVectors = 1;
  static constexpr std::uint32_t kNamespace = 2;

  std::vector<Vector> vectors;
  std::string namespace_;

  void encode_raw(FieldSink& sink) const;
  std::size_t encoded_len() const;
  void encode(std::vector<std::uint8_t>& out) const;
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<UpsertRequest> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const UpsertRequest&) const = default;
};

// Writes vector `index` of an upsert: the fields of one proto::Vector (see write_vector_fields).
using VectorFieldsWriter = FunctionRef<void(std::size_t index, FieldSink& sink)>;

// The fields of an UpsertRequest of `vector_count` vectors straight from the caller's records,
// without building proto::Vector messages; `write_vector` runs twice per vector (once to
// measure, once to write) and must write the same both times.
void write_upsert_request_fields(FieldSink& sink, std::size_t vector_count,
                                 VectorFieldsWriter write_vector, std::string_view namespace_);
// Appends that UpsertRequest to `out`, with one allocation of `out` at most.
void encode_upsert_request(std::vector<std::uint8_t>& out, std::size_t vector_count,
                           VectorFieldsWriter write_vector, std::string_view namespace_);
void encode_upsert_request(std::string& out, std::size_t vector_count,
                           VectorFieldsWriter write_vector, std::string_view namespace_);

struct DeleteRequest {
  static constexpr std::string_view kName = "DeleteRequest";
  static constexpr std::uint32_t kIds = 1;
  static constexpr std::uint32_t kDeleteAll = 2;
  static constexpr std::uint32_t kNamespace = 3;
  static constexpr std::uint32_t kFilter = 4;

  std::vector<std::string> ids;
  bool delete_all = false;
  std::string namespace_;
  std::optional<Struct> filter;

  void encode_raw(FieldSink& sink) const;
  std::size_t encoded_len() const;
  void encode(std::vector<std::uint8_t>& out) const;
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<DeleteRequest> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const DeleteRequest&) const = default;
};

struct FetchRequest {
  static constexpr std::string_view kName = "FetchRequest";
  static constexpr std::uint32_t kIds = 1;
  static constexpr std::uint32_t kNamespace = 2;

  std::vector<std::string> ids;
  std::string namespace_;

  void encode_raw(FieldSink& sink) const;
  std::size_t encoded_len() const;
  void encode(std::vector<std::uint8_t>& out) const;
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<FetchRequest> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const FetchRequest&) const = default;
};

struct QueryVector {
  static constexpr std::string_view kName = "QueryVector";
  static constexpr std::uint32_t kValues = 1;
  static constexpr std::uint32_t kTopK = 2;
  static constexpr std::uint32_t kNamespace = 3;
  static constexpr std::uint32_t kFilter = 4;
  static constexpr std::uint32_t kSparseValues = 5;

  std::vector<float> values;
  std::uint32_t top_k = 0;
  std::string namespace_;
  std::optional<Struct> filter;
  std::optional<SparseValues> sparse_values;

  void encode_raw(FieldSink& sink) const;
  std::size_t encoded_len() const;
  void encode(std::vector<std::uint8_t>& out) const;
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<QueryVector> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const QueryVector&) const = default;
};

struct QueryRequest {
  static constexpr std::string_view kName = "QueryRequest";
  static constexpr std::uint32_t kNamespace = 1;
  static constexpr std::uint32_t kTopK = 2;
  static constexpr std::uint32_t kFilter = 3;
  static constexpr std::uint32_t kIncludeValues = 4;
  static constexpr std::uint32_t kIncludeMetadata = 5;
  static constexpr std::uint32_t kQueries = 6;
  static constexpr std::uint32_t kVector = 7;
  static constexpr std::uint32_t kId = 8;
  static constexpr std::uint32_t kSparseVector = 9;

  std::string namespace_;
  std::uint32_t top_k = 0;
  std::optional<Struct> filter;
  bool include_values = false;
  bool include_metadata = false;
  std::vector<QueryVector> queries;
  std::vector<float> vector;
  std::string id;
  std::optional<SparseValues> sparse_vector;

  void encode_raw(FieldSink& sink) const;
  std::size_t encoded_len() const;
  void encode(std::vector<std::uint8_t>& out) const;
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<QueryRequest> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const QueryRequest&) const = default;
};

struct UpdateRequest {
  static constexpr std::string_view kName = "UpdateRequest";
  static constexpr std::uint32_t kId = 1;
  static constexpr std::uint32_t kValues = 2;
  static constexpr std::uint32_t kSetMetadata = 3;
  static constexpr std::uint32_t kNamespace = 4;
  static constexpr std::uint32_t kSparseValues = 5;

  std::string id;
  std::vector<float> values;
  std::optional<Struct> set_metadata;
  std::string namespace_;
  std::optional<SparseValues> sparse_values;

  void encode_raw(FieldSink& sink) const;
  std::size_t encoded_len() const;
  void encode(std::vector<std::uint8_t>& out) const;
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<UpdateRequest> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const UpdateRequest&) const = default;
};

struct DescribeIndexStatsRequest {
  static constexpr std::string_view kName = "DescribeIndexStatsRequest";
  static constexpr std::uint32_t kFilter = 1;

  std::optional<Struct> filter;

  void encode_raw(FieldSink& sink) const;
  std::size_t encoded_len() const;
  void encode(std::vector<std::uint8_t>& out) const;
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<DescribeIndexStatsRequest> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const DescribeIndexStatsRequest&) const = default;
};

}  // namespace larkspan::proto
