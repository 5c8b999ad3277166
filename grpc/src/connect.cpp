// Connecting the data-plane stub.
#include "larkspan/grpc/connect.h"

#include <utility>

#include "larkspan/grpc/api_key.h"

namespace larkspan::grpc {

asio::awaitable<Result<proto::VectorServiceClient, h2::ConnectError>> connect(
    std::string url, std::string_view api_key) {
  auto channel = co_await h2::connect(std::move(url), std::string(api_key));
  if (!channel.ok()) co_return err(std::move(channel).error());
  co_return proto::VectorServiceClient(std::move(channel).value());
}

}  // namespace larkspan::grpc
