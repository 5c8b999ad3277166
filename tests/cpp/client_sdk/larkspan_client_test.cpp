// LarkspanClient::create without the network: settings from arguments and environment, the
// controller URL, and the checks made before the project lookup sends anything.
#include "larkspan/client_sdk/client/larkspan_client.h"

#include <gtest/gtest.h>

#include "larkspan/common/utf8.h"

#include <cstdlib>

#include "larkspan/client_sdk/utils/environment.h"
#include "larkspan/common/build_config.h"

namespace larkspan {
namespace {

// Sets or unsets the two variables for one test and puts the old values back.
class Environment {
 public:
  // Both variables are saved before either is set: nullopt when unset, otherwise a copy of the
  // text. A null argument unsets the variable.
  Environment(const char* key, const char* region) {
    for (const char* name : {kApiKeyVariable, kRegionVariable}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    set(kApiKeyVariable, key);
    set(kRegionVariable, region);
  }
  // Restores each saved value, unsetting variables that were unset before.
  ~Environment() {
    for (const auto& [name, value] : saved_) set(name, value ? value->c_str() : nullptr);
  }

 private:
  // The overwrite flag of 1 lets setenv replace an existing value.
  static void set(const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  // Values are held as std::string copies because a later setenv can invalidate the pointer getenv
  // returned.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Gives "ok" on success, so comparing with an expected error text fails with a readable value.
std::string error_text(const SdkResult<LarkspanClient>& result) {
  return result.ok() ? "ok" : result.error().to_string();
}

constexpr char kKeyError[] =
    "`Please provide a valid API key or set the 'LARKSPAN_API_KEY' environment variable`";
constexpr char kRegionError[] =
    "`Please provide a valid region or set the 'LARKSPAN_REGION' environment variable`";

// Given arguments win over the environment even when empty. The empty key is kept rather than
// replaced by the variable's value, and an empty project id is accepted.
TEST(LarkspanClientTest, SettingsFromArgumentsComeFirst) {
  Environment environment("env-key", "env-region");
  auto client = LarkspanClient::create("", "eu-west1-gcp", "");
  ASSERT_TRUE(client.ok()) << error_text(client);
  EXPECT_EQ(client.value().api_key(), "");
  EXPECT_EQ(client.value().region(), "eu-west1-gcp");
  EXPECT_EQ(client.value().project_id(), "");
  const std::string url =
      std::string("https://controller.eu-west1-gcp.") + build_config::kServiceDomain;
  EXPECT_EQ(client.value().controller_url(), url);
  const auto& config = client.value().rest_configuration();
  EXPECT_EQ(config.base_url, url);
  EXPECT_EQ(config.user_agent, std::string(index_service::kSdkUserAgent));
  ASSERT_TRUE(config.api_key.has_value());
  EXPECT_EQ(config.api_key->key, "");
  EXPECT_EQ(config.api_key->prefix, std::nullopt);
  EXPECT_NE(config.http_client, nullptr);
}

// Absent arguments fall back to the variables. An empty key variable leaves the key empty, and a
// region variable that is not valid UTF-8 falls back to us-west1-gcp.
TEST(LarkspanClientTest, SettingsFromEnvironmentThenDefault) {
  {
    Environment environment("env-key", "env-region");
    auto client = LarkspanClient::create(std::nullopt, std::nullopt, "p");
    ASSERT_TRUE(client.ok()) << error_text(client);
    EXPECT_EQ(client.value().api_key(), "env-key");
    EXPECT_EQ(client.value().region(), "env-region");
  }
  {
    Environment environment("", "\xff\xfe");  // not UTF-8: as if unset
    auto client = LarkspanClient::create(std::nullopt, std::nullopt, "p");
    ASSERT_TRUE(client.ok()) << error_text(client);
    EXPECT_EQ(client.value().api_key(), "");
    EXPECT_EQ(client.value().region(), "us-west1-gcp");
  }
}

// Each case sets the two variables, passes key, region and project arguments, and expects an exact
// error text. An empty region is refused from either source. An empty key given with no project id
// is refused with its own message.
TEST(LarkspanClientTest, RefusalsBeforeAnyRequest) {
  struct Case {
    const char* label;
    const char* env_key;
    const char* env_region;
    std::optional<std::string> key, region, project;
    const char* expected;
  };
  const Case cases[] = {
      {"no key anywhere", nullptr, "", std::nullopt, "", "p", kKeyError},
      {"key variable not UTF-8", "k\xed\xa0\x80", nullptr, std::nullopt, "r", "p", kKeyError},
      {"empty region argument", "k", "env", "k", "", "p", kRegionError},
      {"empty region variable", "k", "", "k", std::nullopt, "p", kRegionError},
      {"empty key, lookup", nullptr, nullptr, "", "r", std::nullopt,
       "`Api key empty or not provided`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Environment environment(c.env_key, c.env_region);
    EXPECT_EQ(error_text(LarkspanClient::create(c.key, c.region, c.project)), c.expected);
  }
}

// A region that cannot form a URL makes the project lookup fail with the whoami message.
TEST(LarkspanClientTest, LookupFailuresThatNeverConnect) {
  // A region that breaks the URL: the lookup cannot be sent at all.
  auto client = LarkspanClient::create("k", "bad region", std::nullopt);
  EXPECT_EQ(error_text(client),
            "`Failed to retrieve the user's project_id using `GET /actions/whoami`. Please "
            "verify the API key is correct`");
  // A key that cannot travel as a header value.
  client = LarkspanClient::create("k\n", "r", std::nullopt);
  // A key containing a newline fails as a RuntimeError.
  EXPECT_TRUE(!client.ok() && client.error().is<SdkError::RuntimeError>());
}

// The region is placed into the URL as is, with case, underscore and slash unchanged.
TEST(LarkspanClientTest, ControllerUrlTakesTheRegionVerbatim) {
  EXPECT_EQ(LarkspanClient::controller_url("US_East/1"),
            std::string("https://controller.US_East/1.") + build_config::kServiceDomain);
}

TEST(EnvironmentTest, Utf8ValidityOfValues) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xFF", false},
      {"\xC3", false},
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"a\x80", false},
  };
  // Each case checks the given bytes against its expected validity; the bytes are named in the
  // trace.
  for (const auto& [bytes, valid] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(is_valid_utf8(bytes), valid);
  }
}

}  // namespace
}  // namespace larkspan
