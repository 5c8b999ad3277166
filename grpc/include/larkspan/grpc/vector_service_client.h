// VectorServiceClient: the VectorService client, one unary call per method over the
// API-key channel, each to its fixed path.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "larkspan/common/result.h"
#include "larkspan/grpc/api_key.h"
#include "larkspan/grpc/reply.h"
#include "larkspan/grpc/status.h"
#include "larkspan/h2/call_cancel.h"
#include "larkspan/proto/messages.h"

namespace larkspan::grpc {

inline constexpr const char kUpsertPath[] = "/VectorService/Upsert";
inline constexpr const char kQueryPath[] = "/VectorService/Query";
inline constexpr const char kFetchPath[] = "/VectorService/Fetch";
inline constexpr const char kUpdatePath[] = "/VectorService/Update";
inline constexpr const char kDeletePath[] = "/VectorService/Delete";
inline constexpr const char kDescribeIndexStatsPath[] = "/VectorService/DescribeIndexStats";

template <class M>
using CallResult = Result<Response<M>, Status>;

// Cloneable: clones share the channel, its connection and its queue.
class VectorServiceClient {
 public:
  explicit VectorServiceClient(InterceptedChannel channel) : channel_(std::move(channel)) {}

  asio::awaitable<CallResult<proto::FetchResponse>> fetch(const proto::FetchRequest& request) const;
  asio::awaitable<CallResult<proto::UpdateResponse>> update(
      const proto::UpdateRequest& request) const;
  asio::awaitable<CallResult<proto::DeleteResponse>> delete_(
      const proto::DeleteRequest& request) const;
  asio::awaitable<CallResult<proto::DescribeIndexStatsResponse>> describe_index_stats(
      const proto::DescribeIndexStatsRequest& request) const;

  // The upsert with its request already encoded (straight from the records, with no message
  // built on the way) into a request buffer (request_buffer.h), which is handed to the
  // transport by move. `cancel`, when given, lets the call be given up (h2/call_cancel.h).
  asio::awaitable<CallResult<proto::UpsertResponse>> upsert_encoded(
      std::string request, std::shared_ptr<h2::CallCancel> cancel = {}) const;

  const InterceptedChannel& channel() const { return channel_; }

 private:
  template <class Reply>
  asio::awaitable<CallResult<Reply>> call(const char* path, std::string request,
                                          std::shared_ptr<h2::CallCancel> cancel = {}) const;

  InterceptedChannel channel_;
};

}  // namespace larkspan::grpc
