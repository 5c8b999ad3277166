// Parsing endpoint URLs (RFC 3986 absolute URIs with an authority).
#include "larkspan/h2/uri.h"

#include <algorithm>

namespace larkspan::h2 {
namespace {

// Every failure of parse_uri and its helpers is reported as one of these fixed messages; nothing
// about the offending position is carried.
constexpr UriError kInvalidCharacter{"invalid uri character"};
constexpr UriError kInvalidScheme{"invalid scheme"};
constexpr UriError kInvalidAuthority{"invalid authority"};
constexpr UriError kInvalidPort{"invalid port"};
constexpr UriError kInvalidFormat{"invalid format"};
constexpr UriError kSchemeMissing{"scheme missing"};
constexpr UriError kAuthorityMissing{"authority missing"};
constexpr UriError kTooLong{"uri too long"};
constexpr UriError kEmpty{"empty string"};
constexpr UriError kSchemeTooLong{"scheme too long"};

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Unreserved, reserved and '%': every character that may appear anywhere in a URI.
bool is_uri_char(char c) {
  if (is_alpha(c) || is_digit(c)) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// Each '%' must be followed by two hex digits: "a%2" (size 3, i = 1, i + 2 = 3) is refused, while
// "a%20" passes.
bool valid_percent_escapes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
  }
  return true;
}

// Expects a non-empty scheme; parse_uri guarantees this by refusing a delimiter at index 0 before
// calling.
bool valid_scheme(std::string_view scheme) {
  if (!is_alpha(scheme.front())) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
  });
}

// Checks the character set only (hex digits, ':' and '.'), not how the groups are laid out.
bool valid_ipv6_literal(std::string_view inner) {
  if (inner.empty()) return false;
  return std::all_of(inner.begin(), inner.end(),
                     [](char c) { return is_hex(c) || c == ':' || c == '.'; });
}

// An empty port, as in "host:", gives no port rather than an error. Five digits at most keeps the
// sum below 100000, so the unsigned cannot overflow. Leading zeros pass: "00080" reads as 80.
Result<std::optional<std::uint16_t>, UriError> parse_port(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  if (digits.size() > 5) return err(kInvalidPort);
  unsigned value = 0;
  for (const char c : digits) {
    if (!is_digit(c)) return err(kInvalidPort);
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return err(kInvalidPort);
  return std::optional<std::uint16_t>(static_cast<std::uint16_t>(value));
}

// Fills uri.authority, uri.host and, when a colon is present, uri.port. On error the uri may be
// partly filled, but parse_uri then discards it.
Result<Ok, UriError> parse_authority(std::string_view authority, Uri& uri) {
  const std::size_t at = authority.find('@');
  if (at != std::string_view::npos) {
    if (authority.find('@', at + 1) != std::string_view::npos) return err(kInvalidAuthority);
    const std::string_view userinfo = authority.substr(0, at);
    if (userinfo.find_first_of("[]") != std::string_view::npos) return err(kInvalidAuthority);
    authority.remove_prefix(at + 1);
  }
  // Userinfo is already stripped here, so "u:p@h:80" stores "h:80".
  uri.authority = std::string(authority);
  std::string_view port_text;
  bool has_port = false;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return err(kInvalidAuthority);
    // front() is '[', so close is at least 1; "[]" gives an empty inner, which the literal check
    // refuses.
    const std::string_view inner = authority.substr(1, close - 1);
    if (!valid_ipv6_literal(inner)) return err(kInvalidAuthority);
    uri.host = std::string(inner);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      // Only ":port" may follow the bracket, so "[::1]x" is refused.
      if (rest.front() != ':') return err(kInvalidAuthority);
      port_text = rest.substr(1);
      has_port = true;
    }
  } else {
    if (authority.find_first_of("[]") != std::string_view::npos) return err(kInvalidAuthority);
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      // A second colon is refused, so unbracketed IPv6 such as "::1" fails here.
      if (authority.find(':', colon + 1) != std::string_view::npos) return err(kInvalidAuthority);
      port_text = authority.substr(colon + 1);
      has_port = true;
      authority = authority.substr(0, colon);
    }
    // Catches an empty host, as in ":80" or "u@".
    if (authority.empty()) return err(kInvalidAuthority);
    uri.host = std::string(authority);
  }
  if (has_port) {
    LARKSPAN_TRY_ASSIGN(uri.port, parse_port(port_text));
  }
  return Ok{};
}

}  // namespace

Result<Uri, UriError> parse_uri(std::string_view text) {
  if (text.empty()) return err(kEmpty);
  if (text.size() > kMaxUriLength) return err(kTooLong);
  // Spaces, non-ASCII bytes and other characters outside the URI set are refused outright.
  if (!std::all_of(text.begin(), text.end(), is_uri_char)) return err(kInvalidCharacter);
  if (!valid_percent_escapes(text)) return err(kInvalidFormat);

  // The scheme ends at ':' only when no '/', '?' or '#' comes first: "host/x:1" reports a missing
  // scheme.
  const std::size_t delimiter = text.find_first_of(":/?#");
  if (delimiter == std::string_view::npos || delimiter == 0 || text[delimiter] != ':') {
    return err(kSchemeMissing);
  }
  Uri uri;
  const std::string_view scheme = text.substr(0, delimiter);
  // Length is checked before characters, so an overlong scheme reports its length even if it is
  // also malformed.
  if (scheme.size() > kMaxSchemeLength) return err(kSchemeTooLong);
  if (!valid_scheme(scheme)) return err(kInvalidScheme);
  uri.scheme = std::string(scheme);

  std::string_view rest = text.substr(delimiter + 1);
  // Only authority forms are accepted, so "mailto:x" reports a missing authority.
  if (rest.substr(0, 2) != "//") return err(kAuthorityMissing);
  rest.remove_prefix(2);
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, authority_end);
  if (authority.empty()) return err(kAuthorityMissing);
  LARKSPAN_TRY(parse_authority(authority, uri));

  std::string_view tail = rest.substr(authority_end);
  tail = tail.substr(0, std::min(tail.find('#'), tail.size()));  // fragments are never sent
  if (tail.find_first_of("[]#") != std::string_view::npos) return err(kInvalidFormat);
  uri.path_and_query =
      tail.empty() || tail.front() == '?' ? "/" + std::string(tail) : std::string(tail);
  return uri;
}

}  // namespace larkspan::h2
