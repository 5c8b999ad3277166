// The controller configuration of the REST client.
#include "larkspan/index_service/apis/configuration.h"

namespace larkspan::index_service {

// Returns the URL beside a configuration whose base_url is that same URL, so each request path is
// appended to it directly.
std::pair<std::string, RestConfiguration> RestConfiguration::for_controller(
    const std::string& controller_url, const std::string& api_key) {
  RestConfiguration configuration;
  configuration.base_url = controller_url;
  // No prefix is set, so build_request sends the key as the bare Api-Key value.
  configuration.api_key = ApiKeyHeader{std::nullopt, api_key};
  configuration.user_agent = kSdkUserAgent;
  configuration.http_client = http::HttpClient::create();
  return {controller_url, std::move(configuration)};
}

}  // namespace larkspan::index_service
