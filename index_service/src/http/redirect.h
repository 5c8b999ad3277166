// Following the controller's redirects: only within the origin the request was meant for, so
// that the API key never travels to another host.
#pragma once

#include <string>

#include "larkspan/index_service/http/http_client.h"

namespace larkspan::index_service::http {

inline constexpr long kMaxRedirects = 10;

// Scheme, host (case-insensitively) and port (the scheme's default when absent) all equal.
// A URL that does not parse shares no origin with anything.
bool same_origin(const std::string& from, const std::string& to);

// The method of the request that follows a redirect of `status`, as HTTP says: 303 asks for
// GET, 301 and 302 turn a POST into a GET, every other method and status keeps the method.
Method method_after_redirect(Method method, long status);

}  // namespace larkspan::index_service::http
