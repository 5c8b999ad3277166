// The URL parser: its parts and its fixed error texts.
#include "larkspan/h2/uri.h"

#include <gtest/gtest.h>

namespace larkspan::h2 {
namespace {

// The cases pin edge rules. An empty port after ':' gives no port, but the authority keeps the
// colon. Userinfo is dropped from the authority. IPv6 brackets are stripped from the host. The
// fragment is dropped. The path defaults to "/", and a query alone gives "/?q". The first '/' ends
// the authority, so the last case's host is just "a".
TEST(UriTest, ParsesEndpointUrls) {
  const struct {
    std::string url;
    std::string scheme, authority, host;
    std::optional<std::uint16_t> port;
    std::string path;
  } cases[] = {
      {"https://products-abc123.svc.us-west1-gcp.larkspan.io:443", "https",
       "products-abc123.svc.us-west1-gcp.larkspan.io:443",
       "products-abc123.svc.us-west1-gcp.larkspan.io", 443, "/"},
      {"https://-.svc.eu.larkspan.io:443", "https", "-.svc.eu.larkspan.io:443",
       "-.svc.eu.larkspan.io", 443, "/"},
      {"https://localhost", "https", "localhost", "localhost", std::nullopt, "/"},
      {"https://host:", "https", "host:", "host", std::nullopt, "/"},
      {"HTTPS://Host.Example:8443/base?x=1#frag", "HTTPS", "Host.Example:8443", "Host.Example",
       8443, "/base?x=1"},
      {"https://user:pw@host:1", "https", "host:1", "host", 1, "/"},
      {"https://[::1]:50051", "https", "[::1]:50051", "::1", 50051, "/"},
      {"https://a%20b", "https", "a%20b", "a%20b", std::nullopt, "/"},
      {"https://host?q", "https", "host", "host", std::nullopt, "/?q"},
      {"https://a/b-proj.svc.r.larkspan.io:443", "https", "a", "a", std::nullopt,
       "/b-proj.svc.r.larkspan.io:443"},
  };
  // SCOPED_TRACE names the URL in any failure, and ASSERT stops that case before dereferencing a
  // failed result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto uri = parse_uri(c.url);
    ASSERT_TRUE(uri.ok()) << uri.error().text;
    EXPECT_EQ(uri->scheme, c.scheme);
    EXPECT_EQ(uri->authority, c.authority);
    EXPECT_EQ(uri->host, c.host);
    EXPECT_EQ(uri->port, c.port);
    EXPECT_EQ(uri->path_and_query, c.path);
  }
}

// Error texts are compared exactly, one per case. The order of checks shows in the cases:
// "://host" reports a missing scheme, not an invalid one, and "localhost:443" reads "localhost" as
// the scheme.
TEST(UriTest, RejectsWithTheParserTexts) {
  const struct {
    std::string url;
    std::string text;
  } cases[] = {
      {"", "empty string"},
      {"https://my index-p.svc.r.larkspan.io:443", "invalid uri character"},
      {"https://idx\n-p.svc.r.larkspan.io:443", "invalid uri character"},
      {"https://caf\xc3\xa9-p.svc:443", "invalid uri character"},
      {"https://a\"b:443", "invalid uri character"},
      {"https://my:index-p.svc.r.larkspan.io:443", "invalid authority"},
      {"https://a@b@c:443", "invalid authority"},
      {"https://[::1:443", "invalid authority"},
      {"https://[zz]:443", "invalid authority"},
      {"https://a]b:443", "invalid authority"},
      {"https://:443", "invalid authority"},
      {"https://host:44x", "invalid port"},
      {"https://host:65536", "invalid port"},
      {"https://host:1234567", "invalid port"},
      {"https://host/%zz", "invalid format"},
      {"https://host/a[b]", "invalid format"},
      {"localhost", "scheme missing"},
      {"/VectorService/Query", "scheme missing"},
      {"://host", "scheme missing"},
      {"1https://host", "invalid scheme"},
      {"ht_tps://host", "invalid scheme"},
      {"h~tps://host", "invalid scheme"},
      {std::string(65, 'h') + "://host", "scheme too long"},
      {"https:host", "authority missing"},
      {"https:///path", "authority missing"},
      {"localhost:443", "authority missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto uri = parse_uri(c.url);
    ASSERT_FALSE(uri.ok());
    EXPECT_EQ(uri.error().text, c.text);
  }
}

TEST(UriTest, LengthLimitIs65534Bytes) {
  const std::string prefix = "https://";
  const std::string suffix = ":443";
  const std::string at_limit = prefix + std::string(kMaxUriLength - 12, 'a') + suffix;
  ASSERT_EQ(at_limit.size(), kMaxUriLength);
  EXPECT_TRUE(parse_uri(at_limit).ok());
  // The extra digit makes port 4433, which is still valid, so length is the only reason this can
  // fail.
  auto over = parse_uri(at_limit + "3");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text, "uri too long");
  // The length is checked before the characters.
  EXPECT_EQ(parse_uri(std::string(kMaxUriLength + 1, ' ')).error().text, "uri too long");
}

}  // namespace
}  // namespace larkspan::h2
