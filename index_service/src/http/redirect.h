// Following the controller's redirects: only within the origin the request was meant for, so
// that the API key never travels to another host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "larkspan/common/result.h"
#include "larkspan/index_service/http/http_client.h"

namespace larkspan::index_service::http {

inline constexpr long kMaxRedirects = 10;

// Where a request goes: a hop of its redirect chain.
struct Target {
  std::string url;
  Method method = Method::kGet;
};

// After `from` was answered with `status` and `location` (the redirect URL, absolute), with
// `followed` redirects behind it: nothing when the answer is the last, else the next target, or
// why the request ends here. The next target keeps to the origin of `from`; its method is the one
// HTTP asks for: 303 asks for GET, 301 and 302 turn a POST into a GET, every other method and
// status keeps the method.
Result<std::optional<Target>, std::string> follow_redirect(
    const Target& from, long status, const std::optional<std::string>& location, long followed);

}  // namespace larkspan::index_service::http
