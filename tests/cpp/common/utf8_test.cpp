// Strict UTF-8 validation of decoded strings.
#include "larkspan/common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace larkspan {
namespace {

TEST(Utf8Test, AcceptsExactlyWellFormedText) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii, long enough for the fast path", true},
      {std::string("nul\0inside", 10), true},
      {"caf\xc3\xa9", true},
      {"\xe2\x9c\x93", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
      {"\xed\x9f\xbf", true},      // U+D7FF
      {"\xee\x80\x80", true},      // U+E000
      {"\x80", false},             // lone continuation
      {"\xc0\xaf", false},         // overlong '/'
      {"\xc1\xbf", false},
      {"\xe0\x9f\xbf", false},      // overlong three bytes
      {"\xf0\x8f\xbf\xbf", false},  // overlong four bytes
      {"\xed\xa0\x80", false},      // surrogate U+D800
      {"\xed\xbf\xbf", false},      // surrogate U+DFFF
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xff", false},
      {"\xc3", false},           // truncated
      {"\xe2\x9c", false},       // truncated
      {"abcdefgh\xc3(", false},  // bad continuation after a fast-path run
      {"abcdefghijklmno\xe2\x9c\x93", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_valid_utf8(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()),
              c.valid);
  }
}

}  // namespace
}  // namespace larkspan
