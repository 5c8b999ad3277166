// Reading environment variables as Unicode text.
#pragma once

#include <optional>
#include <string>

namespace larkspan::environment {

// The value of `name` when it is set and is valid UTF-8; absent when it is unset or is not.
std::optional<std::string> unicode_var(const char* name);

}  // namespace larkspan::environment
