// index::Index: the SDK handle of one connected index (its gRPC client and its name) and the
// data-plane operations on it. Each operation is an awaitable, driven to completion by the
// caller: Index methods block on the Client's runtime, upsert on the bridge runtime.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "larkspan/client_sdk/data_types/index_stats.h"
#include "larkspan/client_sdk/data_types/metadata.h"
#include "larkspan/client_sdk/data_types/query_result.h"
#include "larkspan/client_sdk/data_types/sparse_values.h"
#include "larkspan/client_sdk/data_types/upsert_response.h"
#include "larkspan/client_sdk/data_types/vector.h"
#include "larkspan/client_sdk/errors/sdk_error.h"
#include "larkspan/grpc/vector_service_client.h"
#include "larkspan/proto/upsert_encoder.h"
#include "larkspan/proto/vector.h"

namespace larkspan::index {

// Fetched vectors by id; the iteration order is arbitrary.
using FetchResult = std::unordered_map<std::string, Vector>;

class Index {
 public:
  Index(std::string name, grpc::VectorServiceClient grpc_client);

  const std::string& name() const { return name_; }
  // A second handle on the same channel (no new connection) with a copy of the name.
  Index clone() const { return *this; }

  // Arguments are taken by value: an operation owns what it sends for as long as it runs.
  asio::awaitable<SdkResult<UpsertResponse>> upsert(std::string namespace_,
                                                    std::vector<Vector> vectors);
  // The same with the request already encoded (the namespace in it): the Python layer encodes
  // each item as it converts it. `cancel`, when given, lets the call be given up
  // (h2/call_cancel.h); it then ends with Cancelled.
  asio::awaitable<SdkResult<UpsertResponse>> upsert_encoded(
      proto::EncodedUpsert request, std::shared_ptr<h2::CallCancel> cancel = {});
  asio::awaitable<SdkResult<std::vector<QueryResult>>> query(
      std::string namespace_, std::optional<std::vector<float>> values,
      std::optional<SparseValues> sparse_values, std::int32_t top_k,
      std::optional<MetadataMap> filter, bool include_values, bool include_metadata);
  // The same with the values written into the request by `values` as it is encoded, when the
  // operation starts: `values`, and what it reads, must live until the operation has ended.
  asio::awaitable<SdkResult<std::vector<QueryResult>>> query(
      std::string namespace_, const proto::FloatsFiller& values,
      std::optional<SparseValues> sparse_values, std::int32_t top_k,
      std::optional<MetadataMap> filter, bool include_values, bool include_metadata);
  asio::awaitable<SdkResult<std::vector<QueryResult>>> query_by_id(
      std::string namespace_, std::string id, std::int32_t top_k, std::optional<MetadataMap> filter,
      bool include_values, bool include_metadata);
  asio::awaitable<SdkResult<IndexStats>> describe_index_stats(std::optional<MetadataMap> filter);
  asio::awaitable<SdkResult<FetchResult>> fetch(std::string namespace_,
                                                std::vector<std::string> ids);
  asio::awaitable<SdkResult<void>> update(std::string id, std::optional<std::vector<float>> values,
                                          std::optional<SparseValues> sparse_values,
                                          std::optional<MetadataMap> set_metadata,
                                          std::string namespace_);
  // `delete` in the service's words; a C++ keyword here.
  asio::awaitable<SdkResult<void>> delete_ids(std::vector<std::string> ids, std::string namespace_);
  asio::awaitable<SdkResult<void>> delete_by_metadata(std::optional<MetadataMap> filter,
                                                      std::string namespace_);
  asio::awaitable<SdkResult<void>> delete_all(std::string namespace_);

 private:
  grpc::VectorServiceClient grpc_client_;
  std::string name_;
};

}  // namespace larkspan::index
