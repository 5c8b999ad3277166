// Requests the controller's HTTP client refuses before anything reaches the wire.
#include <gtest/gtest.h>

#include "larkspan/index_service/http/http_client.h"

namespace larkspan::index_service::http {
namespace {

TEST(HttpClientTest, RefusesRequestsThatCannotBeBuilt) {
  const struct {
    std::string url;
    std::string header_value;
    std::string expected;
  } cases[] = {
      {"https://controller.test/databases", "key\nInjected: 1",
       "builder error: failed to parse header value of Api-Key"},
      {"/databases", "key\x7f", "builder error: failed to parse header value of Api-Key"},
      {"/databases", "key", "builder error: relative URL without a base: /databases"},
      {"controller.test/databases", "key",
       "builder error: relative URL without a base: controller.test/databases"},
      {"https://", "key", "builder error: relative URL without a base: https://"},
      {"", "", "builder error: relative URL without a base: "},
  };
  // One client serves every case, since each request fails before any connection is made.
  const auto client = HttpClient::create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Request request;
    request.url = c.url;
    request.headers = {{"Accept", "application/json"}, {"Api-Key", c.header_value}};
    const auto result = client->send(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text, c.expected);
    // These failures come from building the request, so none may be flagged as a connect error.
    EXPECT_FALSE(result.error().is_connect);
  }
}

}  // namespace
}  // namespace larkspan::index_service::http
