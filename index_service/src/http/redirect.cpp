// Origins of redirect targets, and the method of the request that follows a redirect.
#include "http/redirect.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

namespace larkspan::index_service::http {
namespace {

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
};

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::optional<Origin> origin_of(const std::string& text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = part(url.get(), CURLUPART_SCHEME, 0);
  auto host = part(url.get(), CURLUPART_HOST, 0);
  auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{lower(std::move(*scheme)), lower(std::move(*host)), std::move(*port)};
}

}  // namespace

bool same_origin(const std::string& from, const std::string& to) {
  const auto a = origin_of(from);
  const auto b = origin_of(to);
  return a && b && a->scheme == b->scheme && a->host == b->host && a->port == b->port;
}

Method method_after_redirect(Method method, long status) {
  if (status == 303) return Method::kGet;
  if ((status == 301 || status == 302) && method == Method::kPost) return Method::kGet;
  return method;
}

}  // namespace larkspan::index_service::http
