// Name segments, status texts and the decoding of response bodies.
#include <gtest/gtest.h>

#include "larkspan/index_service/http/form_urlencoded.h"
#include "larkspan/index_service/http/http_client.h"
#include "larkspan/index_service/http/status_text.h"
#include "larkspan/index_service/http/text_decoding.h"

namespace larkspan::index_service::http {
namespace {

// A space becomes '+' and '/' is escaped; letters, digits and "-_.*" stay as they are. '~' and
// "!'()" are escaped, and hex digits are upper case.
TEST(FormUrlencodeTest, NameSegments) {
  const struct {
    std::string name, expected;
  } cases[] = {
      {"a b/c", "a+b%2Fc"},
      {"\xC3\xA9", "%C3%A9"},
      {"my-index_1.x*", "my-index_1.x*"},
      {"", ""},
      {"~!'()", "%7E%21%27%28%29"},
      {"%", "%25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(form_urlencode(c.name), c.expected);
  }
}

// Codes without a registered reason phrase, inside or beyond the usual range, get "<unknown status
// code>".
TEST(StatusTextTest, RegisteredAndUnknownCodes) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  EXPECT_EQ(status_text(499), "499 <unknown status code>");
  EXPECT_EQ(status_text(600), "600 <unknown status code>");
}

// Tab and bytes at or above 0x80 pass; NUL, line breaks and DEL are refused. An empty value is
// valid.
TEST(HeaderValueTest, ControlBytesButTabAreRefused) {
  EXPECT_TRUE(is_valid_header_value(""));
  EXPECT_TRUE(is_valid_header_value("key\twith tab \xC3\xA9"));
  EXPECT_FALSE(is_valid_header_value("line\nbreak"));
  EXPECT_FALSE(is_valid_header_value(std::string("nul\0", 4)));
  EXPECT_FALSE(is_valid_header_value("del\x7F"));
}

// The parameter name matches in any case and surrounding quotes are stripped; with no charset the
// result is empty.
TEST(CharsetTest, ParameterOfContentType) {
  EXPECT_EQ(charset_of("application/json"), "");
  EXPECT_EQ(charset_of("application/json; charset=utf-8"), "utf-8");
  EXPECT_EQ(charset_of("text/plain;CHARSET=\"ISO-8859-1\""), "ISO-8859-1");
  EXPECT_EQ(charset_of("text/plain; format=flowed; charset=koi8-r"), "koi8-r");
}

// A BOM overrides the label: the UTF-16 cases decode by BOM even when labelled utf-8. Unknown
// labels fall back to UTF-8, and bad sequences become U+FFFD (EF BF BD). The ISO-8859-1 label
// decodes as windows-1252, so 0x80 becomes the euro sign. A dangling odd byte of UTF-16 gives one
// U+FFFD.
TEST(DecodeBodyTest, Encodings) {
  const struct {
    const char* label;
    std::string bytes, charset, expected;
  } cases[] = {
      {"utf-8 default", "caf\xC3\xA9", "", "caf\xC3\xA9"},
      {"unknown label means utf-8", "caf\xC3\xA9", "no-such-charset", "caf\xC3\xA9"},
      {"malformed utf-8",
       "a\xFF"
       "b\xE2\x82",
       "utf-8",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"utf-8 BOM dropped", "\xEF\xBB\xBFok", "iso-8859-1", "ok"},
      {"utf-16le BOM", std::string("\xFF\xFEh\0i\0", 6), "", "hi"},
      {"utf-16be BOM", std::string("\xFE\xFF\0h\0i", 6), "utf-8", "hi"},
      {"latin-1 label is windows-1252", "caf\xE9 \x80", "ISO-8859-1", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"windows-1252 undefined byte", "\x81", "windows-1252", "\xC2\x81"},
      {"koi8-r", "\xC1", "koi8-r", "\xD0\xB0"},
      {"utf-16le label, odd length", std::string("a\0b", 3), "utf-16le", "a\xEF\xBF\xBD"},
      {"shift_jis invalid byte", "\x82\xA0\xFF", "shift_jis", "\xE3\x81\x82\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decode_body(c.bytes, c.charset), c.expected);
  }
}

}  // namespace
}  // namespace larkspan::index_service::http
