// The quoted form of texts in error messages.
#include "larkspan/common/quoted.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

TEST(QuotedTest, EscapesAsDocumented) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"\x07\x7f", "\"\\u{7}\\u{7f}\""},
      {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},  // printable non-ASCII
      {"\xe2\x80\x8b", "\"\\u{200b}\""},                             // zero-width space
      {"'", "\"'\""},
      {"\xff", "\"\\x{ff}\""},  // not UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(quoted_text(c.input), c.expected);
  }
}

}  // namespace
}  // namespace larkspan
