// LarkspanClient's side of the data plane: the index's URL and its eager connection.
#include <utility>

#include "larkspan/client_sdk/client/larkspan_client.h"
#include "larkspan/common/build_config.h"
#include "larkspan/grpc/connect.h"

namespace larkspan {

std::string LarkspanClient::data_plane_url(std::string_view name) const {
  std::string url = "https://";
  url.append(name);
  url += "-";
  url += project_id_;
  url += ".svc.";
  url += region_;
  url += ".";
  url += build_config::kServiceDomain;
  url += ":443";
  return url;
}

asio::awaitable<SdkResult<grpc::VectorServiceClient>> LarkspanClient::connect_index(
    runtime::Handle runtime, std::string name) const {
  auto client =
      co_await grpc::connect(std::move(runtime), data_plane_url(name), api_key_, read_cert_file_);
  // A failed connect yields no client; the error names the index and carries the connector's own
  // text.
  if (!client.ok()) {
    co_return err(
        SdkError(SdkError::IndexConnectionError{std::move(name), client.error().to_string()}));
  }
  co_return std::move(client).value();
}

asio::awaitable<SdkResult<index::Index>> LarkspanClient::get_index(runtime::Handle runtime,
                                                                   std::string name) const {
  // name is copied into connect_index rather than moved, because the Index built below needs it
  // too.
  LARKSPAN_CO_TRY_ASSIGN(grpc::VectorServiceClient client,
                         co_await connect_index(std::move(runtime), name));
  co_return index::Index(std::move(name), std::move(client));
}

}  // namespace larkspan
