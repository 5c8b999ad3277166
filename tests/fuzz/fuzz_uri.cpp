// Fuzzes the URL parser: it must accept or refuse with one of its texts, never misbehave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "larkspan/h2/uri.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each refusal text the parser may give; a failure whose text is not in this set aborts, so a
  // new error text in the parser must also be listed here.
  static const std::set<std::string_view> kTexts = {
      "invalid uri character", "invalid scheme", "invalid authority", "invalid port",
      "invalid format",        "scheme missing", "authority missing", "path missing",
      "uri too long",          "empty string",   "scheme too long"};
  // The raw bytes go to the parser as they are, with no terminator added and no check that they
  // are text.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto uri = larkspan::h2::parse_uri(text);
  if (!uri.ok()) {
    if (kTexts.count(uri.error().text) == 0) std::abort();
    return 0;
  }
  if (uri->host.empty() || uri->scheme.empty()) std::abort();
  // On success the authority must occur verbatim somewhere in the input, and the path and query
  // must start with a slash.
  if (text.find(uri->authority) == std::string_view::npos) std::abort();
  if (uri->path_and_query.empty() || uri->path_and_query.front() != '/') std::abort();
  return 0;
}
