// The controller requests as built (method, URL, headers, body) and the classification of
// answers by status.
#include "larkspan/index_service/apis/index_operations_api.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "larkspan/index_service/apis/request_runner.h"

namespace larkspan::index_service {
namespace {

namespace requests = index_operations_api::requests;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A fixed configuration; the API key has no prefix, so its header value is just "k-1".
RestConfiguration configuration() {
  RestConfiguration config;
  config.base_url = "https://controller.r.example";
  config.user_agent = "agent/1";
  config.api_key = ApiKeyHeader{std::nullopt, "k-1"};
  return config;
}

// Returns "?" for any value outside the four cases.
const char* method_name(http::Method method) {
  switch (method) {
    case http::Method::kGet:
      return "GET";
    case http::Method::kPost:
      return "POST";
    case http::Method::kPatch:
      return "PATCH";
    case http::Method::kDelete:
      return "DELETE";
  }
  return "?";
}

struct RequestCase {
  const char* label;
  http::Request request;
  const char* method;
  const char* url;
  std::optional<std::string> body;
};

// Each URL is `base_url` plus a path. Name segments are form-encoded, so "a b" becomes "a+b" and
// "c/1" becomes "c%2F1"; "" gives a trailing slash, and ".." is kept. Configure with no request
// still sends a body, "null", while DELETE and GET requests carry none.
TEST(IndexOperationsRequestTest, EveryOperation) {
  const RestConfiguration config = configuration();
  CreateIndexRequest create;
  create.name = "idx";
  create.dimension = 8;
  const RequestCase cases[] = {
      {"configure", requests::configure_index(config, "a b", ConfigureIndexRequest{2, "p1.x1"}),
       "PATCH", "https://controller.r.example/databases/a+b",
       R"({"replicas":2,"pod_type":"p1.x1"})"},
      {"configure, no request", requests::configure_index(config, "i", std::nullopt), "PATCH",
       "https://controller.r.example/databases/i", "null"},
      {"create collection",
       requests::create_collection(config, CreateCollectionRequest{"c", "idx"}), "POST",
       "https://controller.r.example/collections", R"({"name":"c","source":"idx"})"},
      {"create index", requests::create_index(config, create), "POST",
       "https://controller.r.example/databases", R"({"name":"idx","dimension":8})"},
      {"delete collection", requests::delete_collection(config, "c/1"), "DELETE",
       "https://controller.r.example/collections/c%2F1", std::nullopt},
      {"delete index", requests::delete_index(config, "i"), "DELETE",
       "https://controller.r.example/databases/i", std::nullopt},
      {"describe collection", requests::describe_collection(config, ""), "GET",
       "https://controller.r.example/collections/", std::nullopt},
      {"describe index", requests::describe_index(config, ".."), "GET",
       "https://controller.r.example/databases/..", std::nullopt},
      {"list collections", requests::list_collections(config), "GET",
       "https://controller.r.example/collections", std::nullopt},
      {"list indexes", requests::list_indexes(config), "GET",
       "https://controller.r.example/databases", std::nullopt},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_STREQ(method_name(c.request.method), c.method);
    EXPECT_EQ(c.request.url, c.url);
    EXPECT_EQ(c.request.body, c.body);
    // The expected header order is User-Agent, then Api-Key, then Content-Type only when there is
    // a body.
    Headers expected = {{"User-Agent", "agent/1"}, {"Api-Key", "k-1"}};
    if (c.body) expected.emplace_back("Content-Type", "application/json");
    EXPECT_EQ(c.request.headers, expected);
  }
}

// '~' is escaped as %7E here as well, and NUL, DEL and 0xFF become %00, %7F and %FF.
TEST(IndexOperationsRequestTest, NameSegments) {
  const std::pair<std::string, std::string> cases[] = {
      {"a b/c", "/databases/a+b%2Fc"},
      {"\xC3\xA9", "/databases/%C3%A9"},
      {"my-index_1.x*", "/databases/my-index_1.x*"},
      {"", "/databases/"},
      {"?#%+&=~", "/databases/%3F%23%25%2B%26%3D%7E"},
      {std::string("\0\x7f\xff", 3), "/databases/%00%7F%FF"},
  };
  for (const auto& [name, path] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(requests::name_path("/databases", name), path);
  }
}

// With no user agent, that header is left out. A prefix is joined to the key with one space. An
// empty key still sends an empty Api-Key header, and with no key configured a GET has no headers
// at all.
TEST(IndexOperationsRequestTest, HeadersFollowTheConfiguration) {
  RestConfiguration config = configuration();
  config.user_agent.reset();
  config.api_key = ApiKeyHeader{"Bearer", "k"};
  EXPECT_EQ(requests::list_indexes(config).headers, (Headers{{"Api-Key", "Bearer k"}}));
  config.api_key = ApiKeyHeader{std::nullopt, ""};
  EXPECT_EQ(requests::list_indexes(config).headers, (Headers{{"Api-Key", ""}}));
  config.api_key.reset();
  EXPECT_TRUE(requests::list_indexes(config).headers.empty());
}

// Argument order is status, body, content type, while Response holds status, content type, body.
http::Response answer(std::uint16_t status, std::string body, std::string content_type = "") {
  return http::Response{status, std::move(content_type), std::move(body)};
}

// Only 400 to 599 count as errors; 1xx, 3xx and codes from 600 up are successes whose "[]" body
// parses as the success payload. On the error side "[]" matches no variant, so it is kept as
// Unrecognized along with status and raw body.
TEST(IndexOperationsClassifyTest, ErrorStatusesAreFrom400To599) {
  struct Case {
    std::uint16_t status;
    bool error;
  };
  const Case cases[] = {{100, false}, {204, false}, {302, false}, {399, false}, {400, true},
                        {404, true},  {499, true},  {599, true},  {600, false}, {999, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    auto result = classify_response<ListIndexesSuccess, ListIndexesError>(answer(c.status, "[]"));
    EXPECT_EQ(!result.ok(), c.error);
    if (result.ok()) {
      EXPECT_EQ(result.value().status, c.status);
      ASSERT_TRUE(result.value().parsed.has_value());
      EXPECT_TRUE(result.value().parsed->is<ListIndexesSuccess::Payload>());
    } else {
      auto* response = std::get_if<RestResponse<ListIndexesError>>(&result.error().variant());
      ASSERT_NE(response, nullptr);
      EXPECT_EQ(response->status, c.status);
      EXPECT_EQ(response->body, "[]");
      ASSERT_TRUE(response->parsed.has_value());
      EXPECT_TRUE(response->parsed->is<Unrecognized>());
    }
  }
}

// The body is stored after decoding: 0xE9 under the ISO-8859-1 label becomes C3 A9 before JSON
// parsing.
TEST(IndexOperationsClassifyTest, BodiesAreDecodedAndParsedWhenTheyReadAsJson) {
  // windows-1252 0xE9 is U+00E9; a BOM wins over the header.
  auto latin = classify_response<DeleteIndexSuccess, DeleteIndexError>(
      answer(200, "\"\xE9\"", "text/plain; charset=ISO-8859-1"));
  ASSERT_TRUE(latin.ok());
  EXPECT_EQ(latin.value().body, "\"\xC3\xA9\"");
  EXPECT_EQ(latin.value().parsed->get_if<DeleteIndexSuccess::Payload>()->value, "\xC3\xA9");

  // The UTF-8 BOM wins over the utf-16 label and is stripped from the stored body.
  auto bom = classify_response<DeleteIndexSuccess, DeleteIndexError>(
      answer(200, "\xEF\xBB\xBF\"x\"", "application/json; charset=utf-16"));
  ASSERT_TRUE(bom.ok());
  EXPECT_EQ(bom.value().body, "\"x\"");

  // A body that is not JSON, including an empty one, leaves `parsed` empty on both the success and
  // the error side, and the result is still returned, not turned into a decode failure.
  for (const char* body : {"", "not json", "[] x", "\xFF"}) {
    SCOPED_TRACE(body);
    auto success = classify_response<DeleteIndexSuccess, DeleteIndexError>(answer(204, body));
    ASSERT_TRUE(success.ok());
    EXPECT_FALSE(success.value().parsed.has_value());
    auto failure = classify_response<DeleteIndexSuccess, DeleteIndexError>(answer(404, body));
    ASSERT_FALSE(failure.ok());
    EXPECT_FALSE(
        std::get<RestResponse<DeleteIndexError>>(failure.error().variant()).parsed.has_value());
  }
  // Whitespace around an empty array still reads as JSON, and DeleteIndexError parses it as its
  // Status404 variant even though the status is 500.
  auto status404 = classify_response<DeleteIndexSuccess, DeleteIndexError>(answer(500, " [ ] "));
  ASSERT_FALSE(status404.ok());
  EXPECT_TRUE(std::get<RestResponse<DeleteIndexError>>(status404.error().variant())
                  .parsed->is<Status404>());
}

}  // namespace
}  // namespace larkspan::index_service
