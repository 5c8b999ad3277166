// Default and controller configurations of the REST client.
#include "larkspan/index_service/apis/configuration.h"

#include "larkspan/common/build_config.h"

namespace larkspan::index_service {

RestConfiguration RestConfiguration::default_configuration() {
  RestConfiguration configuration;
  configuration.base_url = std::string("https://controller..") + build_config::kServiceDomain;
  configuration.user_agent = kDefaultUserAgent;
  configuration.http_client = http::HttpClient::create();
  return configuration;
}

std::pair<std::string, RestConfiguration> RestConfiguration::for_controller(
    const std::string& controller_url, const std::string& api_key) {
  RestConfiguration configuration = default_configuration();
  configuration.base_url = controller_url;
  configuration.api_key = ApiKeyHeader{std::nullopt, api_key};
  configuration.user_agent = kSdkUserAgent;
  configuration.http_client = http::HttpClient::create();
  return {controller_url, std::move(configuration)};
}

}  // namespace larkspan::index_service
