// The reply messages of VectorService.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "larkspan/proto/encoded_struct.h"
#include "larkspan/proto/field_sink.h"
#include "larkspan/proto/field_table.h"
#include "larkspan/proto/reader.h"
#include "larkspan/proto/seeded_hash.h"
#include "larkspan/proto/struct.h"
#include "larkspan/proto/vector.h"

namespace larkspan::proto {

// Every message below offers decode (a whole message from bytes, or the DecodeError),
// merge_field, encode_raw, encoded_len and encode, all from its fields() table (see
// field_table.h); maps are encoded in ascending key order. Test support: encode_raw,
// encoded_len and encode of a reply serve only the tests' servers and checks; the client only
// decodes replies.

struct UpsertResponse {
  static constexpr std::string_view kName = "UpsertResponse";
  static constexpr std::uint32_t kUpsertedCount = 1;

  std::uint32_t upserted_count = 0;

  static constexpr auto fields() {
    return std::tuple{Field{kUpsertedCount, "upserted_count", &UpsertResponse::upserted_count}};
  }
  LARKSPAN_PROTO_TABLE_MESSAGE(UpsertResponse)
};

struct FetchResponse {
  static constexpr std::string_view kName = "FetchResponse";
  static constexpr std::uint32_t kVectors = 1;
  static constexpr std::uint32_t kNamespace = 2;

  // Hash order, seeded afresh for every map.
  StringHashMap<Vector> vectors;
  std::string namespace_;

  static constexpr auto fields() {
    return std::tuple{Field{kVectors, "vectors", &FetchResponse::vectors},
                      Field{kNamespace, "namespace", &FetchResponse::namespace_}};
  }
  LARKSPAN_PROTO_TABLE_MESSAGE(FetchResponse)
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
  // Kept encoded: the client converts it straight into its records.
  std::optional<EncodedStruct> metadata;
  std::optional<SparseValues> sparse_values;

  static constexpr auto fields() {
    return std::tuple{Field{kId, "id", &ScoredVector::id},
                      Field{kScore, "score", &ScoredVector::score},
                      Field{kValues, "values", &ScoredVector::values},
                      Field{kMetadata, "metadata", &ScoredVector::metadata},
                      Field{kSparseValues, "sparse_values", &ScoredVector::sparse_values}};
  }
  LARKSPAN_PROTO_TABLE_MESSAGE(ScoredVector)
};

struct SingleQueryResults {
  static constexpr std::string_view kName = "SingleQueryResults";
  static constexpr std::uint32_t kMatches = 1;
  static constexpr std::uint32_t kNamespace = 2;

  std::vector<ScoredVector> matches;
  std::string namespace_;

  static constexpr auto fields() {
    return std::tuple{Field{kMatches, "matches", &SingleQueryResults::matches},
                      Field{kNamespace, "namespace", &SingleQueryResults::namespace_}};
  }
  LARKSPAN_PROTO_TABLE_MESSAGE(SingleQueryResults)
};

struct QueryResponse {
  static constexpr std::string_view kName = "QueryResponse";
  static constexpr std::uint32_t kResults = 1;
  static constexpr std::uint32_t kMatches = 2;
  static constexpr std::uint32_t kNamespace = 3;

  std::vector<SingleQueryResults> results;
  std::vector<ScoredVector> matches;
  std::string namespace_;

  static constexpr auto fields() {
    return std::tuple{Field{kResults, "results", &QueryResponse::results},
                      Field{kMatches, "matches", &QueryResponse::matches},
                      Field{kNamespace, "namespace", &QueryResponse::namespace_}};
  }
  // The common layout read in one pass (plain_query_response.h), any other by the table.
  LARKSPAN_PROTO_TABLE_MESSAGE_OWN_DECODE(QueryResponse)
};

struct NamespaceSummary {
  static constexpr std::string_view kName = "NamespaceSummary";
  static constexpr std::uint32_t kVectorCount = 1;

  std::uint32_t vector_count = 0;

  static constexpr auto fields() {
    return std::tuple{Field{kVectorCount, "vector_count", &NamespaceSummary::vector_count}};
  }
  LARKSPAN_PROTO_TABLE_MESSAGE(NamespaceSummary)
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

  static constexpr auto fields() {
    return std::tuple{
        Field{kNamespaces, "namespaces", &DescribeIndexStatsResponse::namespaces},
        Field{kDimension, "dimension", &DescribeIndexStatsResponse::dimension},
        Field{kIndexFullness, "index_fullness", &DescribeIndexStatsResponse::index_fullness},
        Field{kTotalVectorCount, "total_vector_count",
              &DescribeIndexStatsResponse::total_vector_count}};
  }
  LARKSPAN_PROTO_TABLE_MESSAGE(DescribeIndexStatsResponse)
};

// The empty reply of Delete; its decoder reads and skips every field.
struct DeleteResponse {
  static constexpr std::string_view kName = "DeleteResponse";

  static constexpr std::tuple<> fields() { return {}; }
  LARKSPAN_PROTO_TABLE_MESSAGE(DeleteResponse)
};

// The empty reply of Update; its decoder likewise reads and skips every field.
struct UpdateResponse {
  static constexpr std::string_view kName = "UpdateResponse";

  static constexpr std::tuple<> fields() { return {}; }
  LARKSPAN_PROTO_TABLE_MESSAGE(UpdateResponse)
};

}  // namespace larkspan::proto
