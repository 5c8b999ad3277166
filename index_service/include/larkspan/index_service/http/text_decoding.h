// Decoding of response bodies to UTF-8 by the WHATWG Encoding Standard's decode algorithm.
#pragma once

#include <string>
#include <string_view>

namespace larkspan::index_service::http {

// The charset parameter of a Content-Type value ("" when there is none).
std::string charset_of(std::string_view content_type);

// A BOM selects UTF-8 or UTF-16 and is dropped; otherwise the charset label selects the
// encoding (UTF-8 when absent or unknown). Malformed input becomes U+FFFD.
std::string decode_body(std::string_view bytes, std::string_view charset_label);

}  // namespace larkspan::index_service::http
