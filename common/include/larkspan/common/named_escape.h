// The backslash escapes that every quoted text of ours spells the same way.
#pragma once

#include <string_view>

namespace larkspan {

// The escape of a byte that error-message quoting and JSON strings both name: '"' and '\\' take
// a backslash; tab, line feed and carriage return their letter. Empty for every other byte.
// The two differ beyond these by purpose: JSON adds its grammar's \b, \f and \u00xx and passes
// every other byte on, for the server to read; an error message names NUL \0 and shows any other
// unprintable or undecodable character as \u{..} or \x{..}, for a person to read.
constexpr std::string_view named_escape(char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    default:
      return {};
  }
}

}  // namespace larkspan
