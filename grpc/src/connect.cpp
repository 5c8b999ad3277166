// Connecting the data-plane client.
#include "larkspan/grpc/connect.h"

#include <utility>

#include "larkspan/grpc/api_key.h"

namespace larkspan::grpc {

asio::awaitable<Result<VectorServiceClient, ConnectError>> connect(
    runtime::Handle runtime, std::string url, std::string_view api_key,
    h2::CertFileReader read_cert_file) {
  // Any ConnectError from connect_channel is returned unchanged. api_key is copied into a string
  // because connect_channel takes ownership of it.
  LARKSPAN_CO_TRY_ASSIGN(InterceptedChannel channel,
                         co_await connect_channel(std::move(runtime), std::move(url),
                                                  std::string(api_key), std::move(read_cert_file)));
  co_return VectorServiceClient(std::move(channel));
}

}  // namespace larkspan::grpc
