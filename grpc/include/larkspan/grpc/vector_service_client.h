// proto::VectorServiceClient: the VectorService client, one unary call per method over the
// API-key channel, each to its fixed path.
#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "larkspan/common/result.h"
#include "larkspan/grpc/api_key.h"
#include "larkspan/grpc/reply.h"
#include "larkspan/h2/status.h"
#include "larkspan/proto/messages.h"

namespace larkspan::proto {

inline constexpr const char kUpsertPath[] = "/VectorService/Upsert";
inline constexpr const char kQueryPath[] = "/VectorService/Query";
inline constexpr const char kFetchPath[] = "/VectorService/Fetch";
inline constexpr const char kUpdatePath[] = "/VectorService/Update";
inline constexpr const char kDeletePath[] = "/VectorService/Delete";
inline constexpr const char kDescribeIndexStatsPath[] = "/VectorService/DescribeIndexStats";

template <class M>
using CallResult = Result<h2::Response<M>, h2::Status>;

// Cloneable: clones share the channel, its connection and its queue.
class VectorServiceClient {
 public:
  explicit VectorServiceClient(h2::InterceptedChannel channel) : channel_(std::move(channel)) {}

  asio::awaitable<CallResult<QueryResponse>> query(const QueryRequest& request) const;
  asio::awaitable<CallResult<FetchResponse>> fetch(const FetchRequest& request) const;
  asio::awaitable<CallResult<UpdateResponse>> update(const UpdateRequest& request) const;
  asio::awaitable<CallResult<DeleteResponse>> delete_(const DeleteRequest& request) const;
  asio::awaitable<CallResult<DescribeIndexStatsResponse>> describe_index_stats(
      const DescribeIndexStatsRequest& request) const;

  // The upsert with its request already encoded (straight from the records, with no message
  // built on the way) into a request buffer (request_buffer.h), which is handed to the
  // transport by move.
  asio::awaitable<CallResult<UpsertResponse>> upsert_encoded(std::string request) const;

  const h2::InterceptedChannel& channel() const { return channel_; }

 private:
  template <class Reply>
  asio::awaitable<CallResult<Reply>> call(const char* path, std::string request) const;

  h2::InterceptedChannel channel_;
};

}  // namespace larkspan::proto
