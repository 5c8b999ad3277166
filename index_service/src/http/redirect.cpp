// Which redirects the controller's client follows, and how.
#include "http/redirect.h"

#include "http/url.h"

namespace larkspan::index_service::http {
namespace {

// Scheme, host (case-insensitively) and port (the scheme's default when absent) all equal.
// A URL that does not parse shares no origin with anything.
bool same_origin(const std::string& from, const std::string& to) {
  const auto a = origin_of(from);
  const auto b = origin_of(to);
  return a && b && *a == *b;
}

Method method_after_redirect(Method method, long status) {
  if (status == 303) return Method::kGet;
  if ((status == 301 || status == 302) && method == Method::kPost) return Method::kGet;
  return method;
}

}  // namespace

Result<std::optional<Target>, std::string> follow_redirect(
    const Target& from, long status, const std::optional<std::string>& location, long followed) {
  if (status < 300 || status > 399 || !location.has_value()) return std::optional<Target>();
  if (followed == kMaxRedirects) {
    return err("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
  }
  if (!same_origin(from.url, *location)) {
    return err("refused to follow a redirect to another origin (" + *location + ")");
  }
  return std::optional<Target>(Target{*location, method_after_redirect(from.method, status)});
}

}  // namespace larkspan::index_service::http
