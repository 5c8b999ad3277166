// The proxy of the controller's HTTPS requests, as the environment names it.
#pragma once

#include <string>

namespace larkspan::index_service::http {

struct ProxySettings {
  // Empty strings tell curl explicitly: no proxy, no exceptions.
  std::string proxy;
  std::string no_proxy;
};

// HTTPS_PROXY (else https_proxy) and NO_PROXY (else no_proxy), as they are set now; an empty
// variable counts as unset. The upper-case spelling wins and only the variables of HTTPS requests
// count: curl's own lookup would prefer the lower-case one and add ALL_PROXY.
ProxySettings proxy_from_environment();

}  // namespace larkspan::index_service::http
