// The VectorService client: each request encoded once into the buffer the transport sends.
#include "larkspan/grpc/vector_service_client.h"

#include <utility>

#include "larkspan/proto/request_buffer.h"

namespace larkspan::proto {

namespace {

template <class M>
std::string encoded(const M& message) {
  std::string out = new_request_buffer(0);
  encode_message(message, out);
  return out;
}

}  // namespace

template <class Reply>
asio::awaitable<CallResult<Reply>> VectorServiceClient::call(const char* path,
                                                             std::string request) const {
  co_return co_await channel_.unary(path, std::move(request),
                                    [](std::string_view bytes) -> Result<Reply, std::string> {
                                      auto decoded = Reply::decode(as_bytes(bytes));
                                      if (!decoded.ok()) return err(decoded.error().to_string());
                                      return std::move(decoded).value();
                                    });
}

asio::awaitable<CallResult<UpsertResponse>> VectorServiceClient::upsert_encoded(
    std::string request) const {
  return call<UpsertResponse>(kUpsertPath, std::move(request));
}

asio::awaitable<CallResult<QueryResponse>> VectorServiceClient::query(
    const QueryRequest& request) const {
  return call<QueryResponse>(kQueryPath, encoded(request));
}

asio::awaitable<CallResult<FetchResponse>> VectorServiceClient::fetch(
    const FetchRequest& request) const {
  return call<FetchResponse>(kFetchPath, encoded(request));
}

asio::awaitable<CallResult<UpdateResponse>> VectorServiceClient::update(
    const UpdateRequest& request) const {
  return call<UpdateResponse>(kUpdatePath, encoded(request));
}

asio::awaitable<CallResult<DeleteResponse>> VectorServiceClient::delete_(
    const DeleteRequest& request) const {
  return call<DeleteResponse>(kDeletePath, encoded(request));
}

asio::awaitable<CallResult<DescribeIndexStatsResponse>> VectorServiceClient::describe_index_stats(
    const DescribeIndexStatsRequest& request) const {
  return call<DescribeIndexStatsResponse>(kDescribeIndexStatsPath, encoded(request));
}

}  // namespace larkspan::proto
