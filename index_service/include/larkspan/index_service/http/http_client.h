// HttpClient: one shared HTTPS client (connection pool, proxies from the environment, system
// trust store) that carries every controller request of one SDK client.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "larkspan/common/result.h"

namespace larkspan::index_service::http {

enum class Method { kGet, kPost, kPatch, kDelete };

struct Request {
  Method method = Method::kGet;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

struct Response {
  std::uint16_t status = 0;
  std::string content_type;  // the Content-Type header's value, empty when absent
  std::string body;          // raw bytes
};

// A request that could not be built, sent or answered.
struct TransportError {
  std::string text;
  // The connection could not be set up: name resolution, TCP, proxy tunnel or TLS handshake.
  bool is_connect = false;
};

class HttpClient {
 public:
  // A new client with default settings: no time limits, connections reused between requests.
  // Its proxy comes from HTTPS_PROXY (else https_proxy) and its exceptions from NO_PROXY (else
  // no_proxy), as they are set now.
  static std::shared_ptr<HttpClient> create();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends one request and reads the whole answer. Safe to call from several threads at once.
  Result<Response, TransportError> send(const Request& request) const;

  // Bodies larger than this are refused rather than buffered.
  static constexpr std::size_t kMaxBodyBytes = 64u << 20;

 private:
  struct Shared;
  explicit HttpClient(std::unique_ptr<Shared> shared);
  std::unique_ptr<Shared> shared_;
};

// True when `value` may travel as an HTTP header value (no control bytes but tab).
bool is_valid_header_value(std::string_view value);

}  // namespace larkspan::index_service::http
