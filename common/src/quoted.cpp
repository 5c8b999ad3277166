// Escaped, quoted rendering of texts for error messages.
#include "larkspan/common/quoted.h"

#include <cstdint>
#include <cstdio>

#include "larkspan/common/named_escape.h"
#include "larkspan/common/utf8.h"

namespace larkspan {
namespace {

// Format, control, separator, private-use and unassigned-special code points print as escapes.
bool is_printable(std::uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  if (cp == 0xAD || cp == 0x61C || cp == 0x6DD || cp == 0x70F || cp == 0x180E) return false;
  if (cp >= 0x600 && cp <= 0x605) return false;
  if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E)) return false;
  if (cp >= 0x2060 && cp <= 0x206F) return false;
  if (cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB) || cp == 0xFFFE || cp == 0xFFFF) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;
  if (cp >= 0xE0000 && cp <= 0xE007F) return false;
  // Every code point from U+F0000 up is escaped. The rest of planes 1 to 14 prints unless it falls
  // in the U+E0000..U+E007F block above.
  if (cp >= 0xF0000) return false;
  return true;
}

void append_hex_escape(std::string& out, const char* prefix, std::uint32_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "\\%s{%x}", prefix, static_cast<unsigned>(value));
  out += buffer;
}

}  // namespace

void append_quoted_text(std::string& out, std::string_view text) {
  // The reservation covers the case with no escapes plus the two quotes; escapes can still grow
  // the string past it.
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Sequence sequence = decode_utf8_sequence(text.substr(i));
    // An invalid or truncated sequence escapes only its first byte and resumes at the next one, so
    // valid text after a bad byte survives. For example, bytes C3 41 give \x{c3} and then A.
    if (!sequence.code_point) {
      append_hex_escape(out, "x", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    const std::uint32_t cp = *sequence.code_point;
    const std::size_t length = sequence.length;
    // Named escapes are only looked up for ASCII. An empty view means there is no name, and the
    // character falls through to the NUL and printable checks.
    const std::string_view named =
        cp < 0x80 ? named_escape(static_cast<char>(cp)) : std::string_view();
    if (!named.empty()) {
      out += named;
    } else if (cp == 0) {
      out += "\\0";
    } else if (is_printable(cp)) {
      // The original bytes are copied rather than re-encoded, since a decoded sequence is already
      // valid UTF-8.
      out.append(text.substr(i, length));
    } else {
      append_hex_escape(out, "u", cp);
    }
    i += length;
  }
  out += '"';
}

std::string quoted_text(std::string_view text) {
  std::string out;
  append_quoted_text(out, text);
  return out;
}

}  // namespace larkspan
