// The compact JSON writer's pieces.
#include "larkspan/index_service/json/writer.h"

#include <charconv>
#include <cmath>

#include "larkspan/common/named_escape.h"

namespace larkspan::index_service::json {

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Reserves only the unescaped size plus the two quotes; escapes can still make the string grow
  // past it.
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  for (const char c : text) {
    // Read as unsigned so that bytes of 0x80 and above stay large and do not pass the below-0x20
    // test.
    const auto byte = static_cast<unsigned char>(c);
    if (const std::string_view named = named_escape(c); !named.empty()) {
      out += named;
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

void append_signed(std::string& out, std::int64_t value) {
  // 24 bytes hold any int64, whose longest form, the minimum with its sign, is 20 characters.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_unsigned(std::string& out, std::uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// JSON has no NaN or infinity, so non-finite values are written as null.
void append_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[32];
  // Without a format argument to_chars gives the shortest form that reads back to the same double,
  // so 3.0 gives "3" and 1e20 gives "1e+20".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  out += text;
  // Keeps a float a float when it is read back.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace larkspan::index_service::json
