// Building controller requests from the configuration.
#include "larkspan/index_service/apis/request_runner.h"

namespace larkspan::index_service {

// The URL is base_url with path appended unchanged, so a trailing slash on base_url produces a
// doubled slash.
http::Request build_request(const RestConfiguration& configuration, http::Method method,
                            std::string path, std::optional<std::string> json_body) {
  http::Request request;
  request.method = method;
  request.url = configuration.base_url + path;
  if (configuration.user_agent)
    request.headers.emplace_back("User-Agent", *configuration.user_agent);
  if (configuration.api_key) {
    const ApiKeyHeader& key = *configuration.api_key;
    // With a prefix the value is prefix, space, key: prefix Bearer and key abc send "Bearer abc".
    request.headers.emplace_back("Api-Key", key.prefix ? *key.prefix + " " + key.key : key.key);
  }
  // Only a request with a body gets Content-Type; the body string is moved into the request.
  if (json_body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(json_body);
  }
  return request;
}

}  // namespace larkspan::index_service
