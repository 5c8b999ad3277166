// Form-urlencoding of path segments.
#include "larkspan/index_service/http/form_urlencoded.h"

namespace larkspan::index_service::http {

std::string form_urlencode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Each byte becomes at most three characters, as in a percent escape, so this reserve covers the
  // worst case.
  out.reserve(bytes.size() * 3);
  for (const unsigned char byte : bytes) {
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' ||
                            byte == '.' || byte == '_';
    if (unreserved) {
      out += static_cast<char>(byte);
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high nibble comes first, then the low one, in upper-case hex: byte 0xE9 becomes "%E9".
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace larkspan::index_service::http
