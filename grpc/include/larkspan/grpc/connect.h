// Connecting the data-plane client: the API-key channel to one URL as a VectorServiceClient.
#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "larkspan/common/result.h"
#include "larkspan/grpc/connect_error.h"
#include "larkspan/grpc/vector_service_client.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan::grpc {

using h2::cert_file_from_environment;
using h2::CertFileReader;

// The URL is parsed, the channel connected on `runtime`, then the key checked; the error's
// `to_string()` is the text users see. `read_cert_file`: see h2::Channel::connect.
asio::awaitable<Result<VectorServiceClient, ConnectError>> connect(
    runtime::Handle runtime, std::string url, std::string_view api_key,
    CertFileReader read_cert_file = &cert_file_from_environment);

}  // namespace larkspan::grpc
