// HttpClient: checks a request, then carries it on curl through the redirects it may follow.
#include "larkspan/index_service/http/http_client.h"

#include <optional>
#include <string>
#include <utility>

#include "http/curl_transfer.h"
#include "http/proxy_env.h"
#include "http/redirect.h"
#include "http/url.h"

namespace larkspan::index_service::http {
namespace {

// A request that must not reach the wire.
Result<void, TransportError> check(const Request& request) {
  for (const auto& [name, value] : request.headers) {
    if (!is_valid_header_value(value)) {
      return err(TransportError{"builder error: failed to parse header value of " + name, false});
    }
  }
  if (!has_host(request.url)) {
    return err(TransportError{"builder error: relative URL without a base: " + request.url, false});
  }
  return Ok{};
}

}  // namespace

struct HttpClient::Shared {
  CurlShare share;
  // Read once, when the client is made.
  ProxySettings proxy = proxy_from_environment();
};

std::shared_ptr<HttpClient> HttpClient::create() {
  return std::shared_ptr<HttpClient>(new HttpClient(std::make_unique<Shared>()));
}

HttpClient::HttpClient(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}

HttpClient::~HttpClient() = default;

bool is_valid_header_value(std::string_view value) {
  for (const unsigned char byte : value) {
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

Result<Response, TransportError> HttpClient::send(const Request& request) const {
  LARKSPAN_TRY(check(request));
  const std::string context = "error sending request for url (" + request.url + "): ";
  CurlTransfer transfer(shared_->share, shared_->proxy, request.headers);
  Target target{request.url, request.method};
  for (long followed = 0;; ++followed) {
    // A body goes only with the method it was made for; a switch to GET leaves it behind.
    const bool with_body = request.body && target.method == request.method;
    auto answer = transfer.perform(target.method, target.url, with_body ? &*request.body : nullptr);
    if (!answer.ok()) {
      return err(TransportError{context + answer.error().text, answer.error().is_connect});
    }
    auto next = follow_redirect(target, answer->response.status, answer->location, followed);
    if (!next.ok()) return err(TransportError{context + next.error(), false});
    if (!next->has_value()) return std::move(answer->response);
    target = std::move(**next);
  }
}

}  // namespace larkspan::index_service::http
