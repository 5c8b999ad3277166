// Connecting the data-plane client.
#include "larkspan/grpc/connect.h"

#include <utility>

#include "larkspan/grpc/api_key.h"

namespace larkspan::grpc {

asio::awaitable<Result<proto::VectorServiceClient, h2::ConnectError>> connect(
    std::string url, std::string_view api_key) {
  LARKSPAN_CO_TRY_ASSIGN(h2::InterceptedChannel channel,
                         co_await h2::connect(std::move(url), std::string(api_key)));
  co_return proto::VectorServiceClient(std::move(channel));
}

}  // namespace larkspan::grpc
