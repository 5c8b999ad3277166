// Environment variables as Unicode text.
#include "larkspan/client_sdk/utils/environment.h"

#include <cstdlib>

#include "larkspan/common/utf8.h"

namespace larkspan::environment {

std::optional<std::string> unicode_var(const char* name) {
  const char* value = std::getenv(name);
  // Both an unset variable and one whose bytes are not well-formed UTF-8 give nothing, so callers
  // cannot tell the two apart.
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace larkspan::environment
