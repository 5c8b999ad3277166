// The VectorService client: each request encoded once into the buffer the transport sends.
#include "larkspan/grpc/vector_service_client.h"

#include <utility>

#include "larkspan/proto/request_buffer.h"

namespace larkspan::grpc {

namespace {

// The encoding is written after the request headroom, so the transport can frame and send this
// same string without copying it.
template <class M>
std::string encoded(const M& message) {
  std::string out = proto::new_request_buffer(0);
  proto::encode_message(message, out);
  return out;
}

}  // namespace

// The call's own coroutine, with no layer of this one around it.
template <class Reply>
asio::awaitable<CallResult<Reply>> VectorServiceClient::call(
    const char* path, std::string request, std::shared_ptr<h2::CallCancel> cancel) const {
  // A decode failure becomes its text, which the reply rules turn into an Internal status carrying
  // the reply headers.
  return channel_.unary(
      path, RequestBuffer(std::move(request)),
      [](std::string_view bytes) -> Result<Reply, std::string> {
        auto decoded = Reply::decode(proto::as_bytes(bytes));
        if (!decoded.ok()) return err(decoded.error().to_string());
        return std::move(decoded).value();
      },
      std::move(cancel));
}

// The request arrives already encoded, with its headroom, and only this method takes a cancel
// handle.
asio::awaitable<CallResult<proto::UpsertResponse>> VectorServiceClient::upsert_encoded(
    std::string request, std::shared_ptr<h2::CallCancel> cancel) const {
  return call<proto::UpsertResponse>(kUpsertPath, std::move(request), std::move(cancel));
}

// These methods pass no cancel handle, so the call's default applies and the calls cannot be given
// up early.
asio::awaitable<CallResult<proto::FetchResponse>> VectorServiceClient::fetch(
    const proto::FetchRequest& request) const {
  return call<proto::FetchResponse>(kFetchPath, encoded(request));
}

asio::awaitable<CallResult<proto::UpdateResponse>> VectorServiceClient::update(
    const proto::UpdateRequest& request) const {
  return call<proto::UpdateResponse>(kUpdatePath, encoded(request));
}

asio::awaitable<CallResult<proto::DeleteResponse>> VectorServiceClient::delete_(
    const proto::DeleteRequest& request) const {
  return call<proto::DeleteResponse>(kDeletePath, encoded(request));
}

asio::awaitable<CallResult<proto::DescribeIndexStatsResponse>>
VectorServiceClient::describe_index_stats(const proto::DescribeIndexStatsRequest& request) const {
  return call<proto::DescribeIndexStatsResponse>(kDescribeIndexStatsPath, encoded(request));
}

}  // namespace larkspan::grpc
