// Reading environment variables as Unicode text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace larkspan::environment {

// The value of `name` when it is set and is valid UTF-8; absent when it is unset or is not.
std::optional<std::string> unicode_var(const char* name);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace larkspan::environment
