// The whoami body: three required strings, as an object or an array of three.
#include "larkspan/index_service/models/whoami_response.h"

#include <gtest/gtest.h>

#include <string>

namespace larkspan::index_service {
namespace {

// Key order and the blanks around the body do not matter, and empty strings count as present
// values. Unknown keys are skipped even when repeated. Keys are compared after unescaping and by
// exact case. Escapes in values become their UTF-8 bytes. The three-string array maps by position
// to project_name, user_label and user_name.
TEST(WhoamiResponseTest, AcceptedBodies) {
  const struct {
    std::string body;
    WhoamiResponse expected;
  } cases[] = {
      {R"({"project_name":"p","user_label":"l","user_name":"u"})", {"p", "l", "u"}},
      {R"( {"user_name":"u","user_label":"l","project_name":"p"} )", {"p", "l", "u"}},
      {R"({"project_name":"","user_label":"","user_name":""})", {"", "", ""}},
      {R"({"x":null,"project_name":"p","y":[1,{}],"user_label":"l","x":2,"user_name":"u"})",
       {"p", "l", "u"}},
      {R"({"project_n\u0061me":"p\u00e9","user_label":"l","user_name":"u"})",
       {"p\xc3\xa9", "l", "u"}},
      {R"({"Project_name":1,"project_name":"p","user_label":"l","user_name":"u"})",
       {"p", "l", "u"}},
      {R"(["p","l","u"])", {"p", "l", "u"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto result = WhoamiResponse::deserialize(c.body);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_EQ(result.value(), c.expected);
  }
}

// A body that does not fit is an error with fixed text. This covers a missing, null or wrongly
// typed field, a repeated field, a wrong array length or element type, and a scalar body. Read
// errors instead report a line and a column: trailing data, empty input, or a byte that is not
// valid UTF-8 inside a string.
TEST(WhoamiResponseTest, UnreadableBodies) {
  const struct {
    std::string body;
    std::string expected;
  } cases[] = {
      {R"({"project_name":"p","user_label":"l"})", R"(missing field "user_name")"},
      {"{}", R"(missing field "project_name")"},
      {R"({"project_name":null,"user_label":"l","user_name":"u"})",
       R"(invalid type for field "project_name": expected a string)"},
      {R"({"project_name":"p","user_label":1,"user_name":"u"})",
       R"(invalid type for field "user_label": expected a string)"},
      {R"({"project_name":"p","project_name":"p","user_label":"l","user_name":"u"})",
       R"(duplicate field "project_name")"},
      {R"(["p","l"])", "invalid length 2: expected an array of 3 strings"},
      {R"(["p","l","u","x"])", "invalid length 4: expected an array of 3 strings"},
      {R"(["p",null,"u"])", "invalid type for element 1: expected a string"},
      {R"("p")", "invalid type: expected an object or an array of 3 strings"},
      {"null", "invalid type: expected an object or an array of 3 strings"},
      {R"({"project_name":"p","user_label":"l","user_name":"u"} x)",
       "trailing characters at line 1 column 55"},
      {"", "unexpected end of input at line 1 column 1"},
      {"{\"project_name\":\"\xff\",\"user_label\":\"l\",\"user_name\":\"u\"}",
       "invalid string at line 1 column 18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto result = WhoamiResponse::deserialize(c.body);
    // Every case must fail, and the whole error text is compared.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().to_string(), c.expected);
  }
}

}  // namespace
}  // namespace larkspan::index_service
