// Connecting the data-plane client: the API-key channel to one URL as a VectorServiceClient.
#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "larkspan/common/result.h"
#include "larkspan/grpc/connect_error.h"
#include "larkspan/grpc/vector_service_client.h"

namespace larkspan::grpc {

// The URL is parsed, the channel connected on the current runtime, then the key checked; the
// error's `to_string()` is the text users see.
asio::awaitable<Result<VectorServiceClient, ConnectError>> connect(std::string url,
                                                                   std::string_view api_key);

}  // namespace larkspan::grpc
