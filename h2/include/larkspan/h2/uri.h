// The URI parser of endpoint URLs, with its fixed error texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "larkspan/common/result.h"

namespace larkspan::h2 {

// "scheme://[userinfo@]host[:port][/path][?query][#fragment]"
struct Uri {
  std::string scheme;
  std::string authority;  // host and port as written, without userinfo: the :authority header
  std::string host;       // without the brackets of an IPv6 literal
  std::optional<std::uint16_t> port;
  std::string path_and_query;
};

// One of: "invalid uri character", "invalid scheme", "invalid authority", "invalid port",
// "invalid format", "scheme missing", "authority missing", "path missing", "uri too long",
// "empty string", "scheme too long".
struct UriError {
  std::string_view text;
};

inline constexpr std::size_t kMaxUriLength = 65534;
inline constexpr std::size_t kMaxSchemeLength = 64;

Result<Uri, UriError> parse_uri(std::string_view text);

}  // namespace larkspan::h2
