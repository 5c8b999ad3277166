// Reading the proxy variables of the environment.
#include "http/proxy_env.h"

#include <cstdlib>
#include <initializer_list>

namespace larkspan::index_service::http {
namespace {

// The first of the variables that is set and not empty, else "".
std::string first_set(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "";
}

}  // namespace

ProxySettings proxy_from_environment() {
  return ProxySettings{first_set({"HTTPS_PROXY", "https_proxy"}),
                       first_set({"NO_PROXY", "no_proxy"})};
}

}  // namespace larkspan::index_service::http
