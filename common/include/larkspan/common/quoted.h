// Double-quoted, escaped rendering of a text, as error messages show argument values.
#pragma once

#include <string>
#include <string_view>

namespace larkspan {

// Appends `text` between double quotes: backslash before '"' and '\\'; \t \r \n \0 by name;
// other non-printable characters as \u{hex}. Bytes that are not valid UTF-8 are shown as \x{hex}.
void append_quoted_text(std::string& out, std::string_view text);
std::string quoted_text(std::string_view text);

}  // namespace larkspan
