// The API key's metadata rules and the interceptor.
#include "larkspan/grpc/api_key.h"

#include <gtest/gtest.h>

namespace larkspan::grpc {
namespace {

using grpc::ConnectError;
using h2::Metadata;

// Each key is built as "key", one byte, then "end", so the byte under test sits inside the value
// and cannot be mistaken for leading or trailing text.
TEST(ApiKeyTest, EveryByteIsCheckedOnItsOwn) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    // The accepted set is tab plus every byte from 0x20 up except DEL, so bytes 0x80 to 0xFF pass
    // as well; NUL, the other control bytes and DEL are refused.
    const bool accepted = byte == 0x09 || (byte >= 0x20 && byte != 0x7F);
    const std::string key = "key" + std::string(1, static_cast<char>(byte)) + "end";
    auto value = HeaderValue::parse(key);
    EXPECT_EQ(value.ok(), accepted);
    if (value.ok()) {
      EXPECT_EQ(value->bytes(), key);
    } else {
      EXPECT_EQ(value.error().kind, ConnectError::Kind::kMetadata);
      EXPECT_EQ(value.error().to_string(), "failed to parse metadata value");
    }
  }
  // The empty value parses, and the interceptor test below relies on that; a trailing line feed
  // fails like any other control byte.
  EXPECT_TRUE(HeaderValue::parse("").ok());
  EXPECT_FALSE(HeaderValue::parse("ends with a line feed\n").ok());
}

TEST(ApiKeyTest, TheInterceptorSetsTheKeyOnceOrNotAtAll) {
  Metadata request;
  request.append("x-other", "1");
  request.append("api-key", "stale");
  request.append("api-key", "stale too");
  // Both older api-key entries are removed and a single new one is appended after the other
  // fields, as the expected block shows.
  ApiKeyInterceptor(HeaderValue::parse("fresh").value()).call(request);
  Metadata expected;
  expected.append("x-other", "1");
  expected.append("api-key", "fresh");
  EXPECT_EQ(request, expected);

  Metadata untouched;
  untouched.append("api-key", "left alone");
  // With an empty key, the interceptor leaves any existing api-key entry as it is instead of
  // clearing it.
  ApiKeyInterceptor(HeaderValue::parse("").value()).call(untouched);
  EXPECT_EQ(untouched.entries().size(), 1u);
  EXPECT_EQ(*untouched.find("api-key"), "left alone");
}

}  // namespace
}  // namespace larkspan::grpc
