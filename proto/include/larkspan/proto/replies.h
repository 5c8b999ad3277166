// The reply messages of VectorService.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "larkspan/proto/field_sink.h"
#include "larkspan/proto/reader.h"
#include "larkspan/proto/seeded_hash.h"
#include "larkspan/proto/struct.h"
#include "larkspan/proto/vector.h"

namespace larkspan::proto {

// Every message below offers decode (a whole message from bytes, or the DecodeError),
// merge_field, encode_raw, encoded_len and encode; maps are encoded in ascending key order.

struct UpsertResponse {
  static constexpr std::string_view kName = "UpsertResponse";
  static constexpr std::uint32_t kUpsertedCount = 1;

  std::uint32_t upserted_count = 0;

  void encode_raw(FieldSink& sink) const;
  std::size_t encoded_len() const;
  void encode(std::vector<std::uint8_t>& out) const;
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<UpsertResponse> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const UpsertResponse&) const = default;
};

struct FetchResponse {
  static constexpr std::string_view kName = "FetchResponse";
  static constexpr std::uint32_t kVectors = 1;
  static constexpr std::uint32_t kNamespace = 2;

  // Hash order, seeded afresh for every map.
  StringHashMap<Vector> vectors;
  std::string namespace_;

  void encode_raw(FieldSink& sink) const;
  std::size_t encoded_len() const;
  void encode(std::vector<std::uint8_t>& out) const;
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<FetchResponse> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const FetchResponse&) const = default;
};

struct ScoredVector {
  static constexpr std::string_view kName = "ScoredVector";
  static constexpr std::uint32_t kId = 1;
  static constexpr std::uint32_t kScore = 2;
  static constexpr std::uint32_t kValues = 3;
  static constexpr std::uint32_t kMetadata = 4;
  static constexpr std::uint32_t kSparseValues = 5;

  std::string id;
  float score = 0;
  std::vector<float> values;
  std::optional<Struct> metadata;
  std::optional<SparseValues> sparse_values;

  void encode_raw(FieldSink& sink) const;
  std::size_t encoded_len() const;
  void encode(std::vector<std::uint8_t>& out) const;
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<ScoredVector> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const ScoredVector&) const = default;
};

struct SingleQueryResults {
  static constexpr std::string_view kName = "SingleQueryResults";
  static constexpr std::uint32_t kMatches = 1;
  static constexpr std::uint32_t kNamespace = 2;

  std::vector<ScoredVector> matches;
  std::string namespace_;

  void encode_raw(FieldSink& sink) const;
  std::size_t encoded_len() const;
  void encode(std::vector<std::uint8_t>& out) const;
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<SingleQueryResults> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const SingleQueryResults&) const = default;
};

struct QueryResponse {
  static constexpr std::string_view kName = "QueryResponse";
  static constexpr std::uint32_t kResults = 1;
  static constexpr std::uint32_t kMatches = 2;
  static constexpr std::uint32_t kNamespace = 3;

  std::vector<SingleQueryResults> results;
  std::vector<ScoredVector> matches;
  std::string namespace_;

  void encode_raw(FieldSink& sink) const;
  std::size_t encoded_len() const;
  void encode(std::vector<std::uint8_t>& out) const;
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<QueryResponse> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const QueryResponse&) const = default;
};

struct NamespaceSummary {
  static constexpr std::string_view kName = "NamespaceSummary";
  static constexpr std::uint32_t kVectorCount = 1;

  std::uint32_t vector_count = 0;

  void encode_raw(FieldSink& sink) const;
  std::size_t encoded_len() const;
  void encode(std::vector<std::uint8_t>& out) const;
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<NamespaceSummary> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const NamespaceSummary&) const = default;
};

struct DescribeIndexStatsResponse {
  static constexpr std::string_view kName = "DescribeIndexStatsResponse";
  static constexpr std::uint32_t kNamespaces = 1;
  static constexpr std::uint32_t kDimension = 2;
  static constexpr std::uint32_t kIndexFullness = 3;
  static constexpr std::uint32_t kTotalVectorCount = 4;

  // Hash order, seeded afresh for every map.
  StringHashMap<NamespaceSummary> namespaces;
  std::uint32_t dimension = 0;
  float index_fullness = 0;
  std::uint32_t total_vector_count = 0;

  void encode_raw(FieldSink& sink) const;
  std::size_t encoded_len() const;
  void encode(std::vector<std::uint8_t>& out) const;
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<DescribeIndexStatsResponse> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const DescribeIndexStatsResponse&) const = default;
};

// The empty reply of Delete; its decoder reads and skips every field.
struct DeleteResponse {
  static constexpr std::string_view kName = "DeleteResponse";

  void encode_raw(FieldSink&) const {}
  std::size_t encoded_len() const { return 0; }
  void encode(std::vector<std::uint8_t>&) const {}
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<DeleteResponse> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const DeleteResponse&) const = default;
};

// The empty reply of Update, read by the same decoder as DeleteResponse.
struct UpdateResponse {
  static constexpr std::string_view kName = "UpdateResponse";

  void encode_raw(FieldSink&) const {}
  std::size_t encoded_len() const { return 0; }
  void encode(std::vector<std::uint8_t>&) const {}
  static DecodeResult<UpdateResponse> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const UpdateResponse&) const = default;
};

}  // namespace larkspan::proto
