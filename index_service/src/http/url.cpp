// URLs read through curl's URL parser.
#include "http/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace larkspan::index_service::http {
namespace {

// Lets unique_ptr release a curl URL handle through curl_url_cleanup.
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using ParsedUrl = std::unique_ptr<CURLU, UrlDeleter>;

// The result is empty both when curl cannot allocate a handle and when it rejects the text, and
// callers treat the two alike.
ParsedUrl parse(const std::string& text) {
  ParsedUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  return url;
}

// Copies a part out of curl's allocation and frees that allocation. The result is nothing when
// curl reports no such part, such as a host in a relative URL.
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

}  // namespace

std::optional<Origin> origin_of(const std::string& text) {
  const ParsedUrl url = parse(text);
  if (!url) return std::nullopt;
  auto scheme = part(url.get(), CURLUPART_SCHEME, 0);
  auto host = part(url.get(), CURLUPART_HOST, 0);
  auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{lower(std::move(*scheme)), lower(std::move(*host)), std::move(*port)};
}

bool has_host(const std::string& text) {
  const ParsedUrl url = parse(text);
  return url && part(url.get(), CURLUPART_HOST, 0).has_value();
}

}  // namespace larkspan::index_service::http
