// What the controller's client reads from a URL, through curl's URL parser.
#pragma once

#include <optional>
#include <string>

namespace larkspan::index_service::http {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string port;    // the scheme's default when the URL names none

  bool operator==(const Origin& other) const = default;
};

// Nothing when the URL does not parse.
std::optional<Origin> origin_of(const std::string& url);

// Whether the URL parses and names a host: a URL relative to nothing does not.
bool has_host(const std::string& url);

}  // namespace larkspan::index_service::http
