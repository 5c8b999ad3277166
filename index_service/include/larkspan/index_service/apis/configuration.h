// RestConfiguration: the settings every controller request is built from.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "larkspan/index_service/http/http_client.h"

namespace larkspan::index_service {

struct ApiKeyHeader {
  std::optional<std::string> prefix;
  std::string key;
};

struct RestConfiguration {
  std::string base_url;
  std::optional<std::string> user_agent;
  std::optional<ApiKeyHeader> api_key;
  // Shared by every request made with this configuration (and its copies): one pool.
  std::shared_ptr<http::HttpClient> http_client;

  // (controller URL, configuration for the controller with the SDK's user agent and the key).
  static std::pair<std::string, RestConfiguration> for_controller(const std::string& controller_url,
                                                                  const std::string& api_key);
};

// The SDK's agent text, sent on every index and collection request.
inline constexpr char kSdkUserAgent[] = "larkspan-client/0.1";

}  // namespace larkspan::index_service
