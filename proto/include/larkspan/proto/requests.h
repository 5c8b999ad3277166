// The request messages of VectorService, and the upsert encoder that works from records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "larkspan/proto/field_sink.h"
#include "larkspan/proto/field_table.h"
#include "larkspan/proto/function_ref.h"
#include "larkspan/proto/reader.h"
#include "larkspan/proto/struct.h"
#include "larkspan/proto/vector.h"

namespace larkspan::proto {

// Every message below offers: encode_raw (its fields into a sink, no key or length of its
// own), encoded_len, encode (appends the whole message to a buffer), merge_field (one field
// read into the message) and decode (a whole message from bytes, or the DecodeError); its
// fields() table drives them (see field_table.h). Test support: merge_field and decode of a
// request serve only the tests' servers and checks; the client only encodes requests.

struct UpsertRequest {
  static constexpr std::string_view kName = "UpsertRequest";
  static constexpr std::uint32_t kVectors = 1;
  static constexpr std::uint32_t kNamespace = 2;

  std::vector<Vector> vectors;
  std::string namespace_;

  static constexpr auto fields() {
    return std::tuple{Field{kVectors, "vectors", &UpsertRequest::vectors},
                      Field{kNamespace, "namespace", &UpsertRequest::namespace_}};
  }
  // Written as encode_upsert_request writes, so that both ways of writing an upsert stay one.
  void encode_raw(FieldSink& sink) const;
  LARKSPAN_PROTO_TABLE_DECODED_MESSAGE(UpsertRequest)
};

// Writes vector `index` of an upsert: the fields of one proto::Vector (see write_vector_fields).
using VectorFieldsWriter = FunctionRef<void(std::size_t index, FieldSink& sink)>;

// Appends an UpsertRequest of `vector_count` vectors to `out`, with one allocation of `out` at
// most, straight from the caller's records, without building proto::Vector messages;
// `write_vector` runs twice per vector (once to measure, once to write) and must write the same
// both times.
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

  static constexpr auto fields() {
    return std::tuple{Field{kIds, "ids", &DeleteRequest::ids},
                      Field{kDeleteAll, "delete_all", &DeleteRequest::delete_all},
                      Field{kNamespace, "namespace", &DeleteRequest::namespace_},
                      Field{kFilter, "filter", &DeleteRequest::filter}};
  }
  LARKSPAN_PROTO_TABLE_MESSAGE(DeleteRequest)
};

struct FetchRequest {
  static constexpr std::string_view kName = "FetchRequest";
  static constexpr std::uint32_t kIds = 1;
  static constexpr std::uint32_t kNamespace = 2;

  std::vector<std::string> ids;
  std::string namespace_;

  static constexpr auto fields() {
    return std::tuple{Field{kIds, "ids", &FetchRequest::ids},
                      Field{kNamespace, "namespace", &FetchRequest::namespace_}};
  }
  LARKSPAN_PROTO_TABLE_MESSAGE(FetchRequest)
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

  static constexpr auto fields() {
    return std::tuple{Field{kValues, "values", &QueryVector::values},
                      Field{kTopK, "top_k", &QueryVector::top_k},
                      Field{kNamespace, "namespace", &QueryVector::namespace_},
                      Field{kFilter, "filter", &QueryVector::filter},
                      Field{kSparseValues, "sparse_values", &QueryVector::sparse_values}};
  }
  LARKSPAN_PROTO_TABLE_MESSAGE(QueryVector)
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
  // When set, what is sent for `vector` instead, written straight into the request as it is
  // encoded (a row of the caller's, read in place): the filler and what it reads must outlive
  // the encode. Only the encoder sees it.
  const FloatsFiller* vector_filler = nullptr;

  static constexpr auto fields() {
    return std::tuple{Field{kNamespace, "namespace", &QueryRequest::namespace_},
                      Field{kTopK, "top_k", &QueryRequest::top_k},
                      Field{kFilter, "filter", &QueryRequest::filter},
                      Field{kIncludeValues, "include_values", &QueryRequest::include_values},
                      Field{kIncludeMetadata, "include_metadata", &QueryRequest::include_metadata},
                      Field{kQueries, "queries", &QueryRequest::queries},
                      Field{kVector, "vector", &QueryRequest::vector},
                      Field{kId, "id", &QueryRequest::id},
                      Field{kSparseVector, "sparse_vector", &QueryRequest::sparse_vector}};
  }
  // The table's fields, `vector` from the filler when there is one.
  void encode_raw(FieldSink& sink) const;
  LARKSPAN_PROTO_TABLE_DECODED_MESSAGE(QueryRequest)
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

  static constexpr auto fields() {
    return std::tuple{Field{kId, "id", &UpdateRequest::id},
                      Field{kValues, "values", &UpdateRequest::values},
                      Field{kSetMetadata, "set_metadata", &UpdateRequest::set_metadata},
                      Field{kNamespace, "namespace", &UpdateRequest::namespace_},
                      Field{kSparseValues, "sparse_values", &UpdateRequest::sparse_values}};
  }
  LARKSPAN_PROTO_TABLE_MESSAGE(UpdateRequest)
};

struct DescribeIndexStatsRequest {
  static constexpr std::string_view kName = "DescribeIndexStatsRequest";
  static constexpr std::uint32_t kFilter = 1;

  std::optional<Struct> filter;

  static constexpr auto fields() {
    return std::tuple{Field{kFilter, "filter", &DescribeIndexStatsRequest::filter}};
  }
  LARKSPAN_PROTO_TABLE_MESSAGE(DescribeIndexStatsRequest)
};

}  // namespace larkspan::proto
