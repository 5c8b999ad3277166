// The generic JSON value and the compact writer: sorted unique keys, escaping, number spelling.
#include "larkspan/index_service/json/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "larkspan/index_service/json/reader.h"
#include "larkspan/index_service/json/writer.h"

namespace larkspan::index_service::json {
namespace {

// Reads the body and records a failure through EXPECT without stopping the test; an empty string
// is then returned so the caller's comparison also fails; otherwise the node is turned into a
// Value and written compactly.
std::string compact(std::string_view body) {
  const auto tree = read(body);
  EXPECT_TRUE(tree.ok()) << tree.error().to_string();
  if (!tree.ok()) return {};
  return Value::from_node(tree.value()).to_compact_string();
}

TEST(JsonWriterTest, StringsUseTheStandardEscaping) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},  // lower-case hex
      {" /\x7f", "\" /\x7f\""},           // slash and DEL unchanged
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string out = "prefix:";
    // append_string appends the quoted text after what out already holds, so "prefix:" must still
    // lead the result.
    append_string(out, c.input);
    EXPECT_EQ(out, "prefix:" + c.expected);
  }
}

// Integers print in plain decimal; a float with a whole value gets ".0", so 1536.0 reads back as a
// float and not as an integer; exponents appear with a sign and at least two digits, as in
// 1.5e-07; NaN and infinities print as null.
TEST(JsonWriterTest, NumbersInPlainDecimalAndFloatsThatStayFloats) {
  const struct {
    Value value;
    std::string expected;
  } cases[] = {
      {Value::unsigned_integer(0), "0"},
      {Value::unsigned_integer(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Value::signed_integer(-5), "-5"},
      {Value::signed_integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Value::floating(1536.0), "1536.0"},
      {Value::floating(-0.0), "-0.0"},
      {Value::floating(0.1), "0.1"},
      {Value::floating(-2.5), "-2.5"},
      {Value::floating(1e300), "1e+300"},
      {Value::floating(1.5e-7), "1.5e-07"},
      {Value::floating(18446744073709551616.0), "18446744073709551616.0"},
      {Value::floating(std::numeric_limits<double>::quiet_NaN()), "null"},
      {Value::floating(-std::numeric_limits<double>::infinity()), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.value.to_compact_string(), c.expected);
  }
}

TEST(JsonValueTest, ObjectsAreSortedByBytesWithTheLastRepeatWinning) {
  const struct {
    std::string body;
    std::string expected;
  } cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"a":1,"a":2,"a":3})", R"({"a":3})"},
      {R"({"a":1,"b":null,"a":{"y":true,"x":false}})", R"({"a":{"x":false,"y":true},"b":null})"},
      // Byte order: upper case before lower case, ASCII before any non-ASCII byte.
      {"{\"\xc3\xa9\":1,\"z\":2,\"Z\":3,\"\":4}", "{\"\":4,\"Z\":3,\"z\":2,\"\xc3\xa9\":1}"},
      {R"({"ab":1,"a":2,"a\u0000":3})", "{\"a\":2,\"a\\u0000\":3,\"ab\":1}"},
      {R"( [ {"d":[{"z":0,"y":-1.50}] , "c" : "x\/y" } , [ ] , { } ] )",
       R"([{"c":"x/y","d":[{"y":-1.5,"z":0}]},[],{}])"},
      {R"("line\nbreak \u0001")", R"("line\nbreak \u0001")"},
      {"null", "null"},
      {"-0", "-0.0"},
      {"1E2", "100.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(compact(c.body), c.expected);
  }
}

// The object factory applies the same rule as reading: the later "b" replaces the earlier one,
// leaving two pairs.
TEST(JsonValueTest, ObjectFactoryKeepsKeysUniqueAndSorted) {
  const Value value = Value::object({{"b", Value::boolean(true)},
                                     {"a", Value::unsigned_integer(1)},
                                     {"b", Value::string("last")}});
  ASSERT_NE(value.as_object(), nullptr);
  ASSERT_EQ(value.as_object()->size(), 2u);
  EXPECT_EQ(value.to_compact_string(), R"({"a":1,"b":"last"})");
}

// Writing then reading gives an equal Value for negative zero, both integer limits and the floats
// past them, control characters and a surrogate pair.
TEST(JsonValueTest, CompactTextReadsBackAsTheSameValue) {
  const char* bodies[] = {
      R"({"n":[0,-1,1.25,-0.0,1e308,18446744073709551616,-9223372036854775809]})",
      R"({"s":"\u0000\u001f\"\\ \u00e9 \ud83d\ude00","t":[true,false,null]})",
      R"([[[[{"a":{"b":{"c":[]}}}]]]])",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const auto first = read(body);
    ASSERT_TRUE(first.ok());
    const Value value = Value::from_node(first.value());
    const auto second = read(value.to_compact_string());
    ASSERT_TRUE(second.ok()) << second.error().to_string();
    EXPECT_EQ(Value::from_node(second.value()), value);
  }
}

// Equality compares kinds as well as values: unsigned 1 differs from signed 1 and from 1.0, and
// null differs from an empty array.
TEST(JsonValueTest, EqualityTellsNumberKindsApart) {
  EXPECT_EQ(Value::unsigned_integer(1), Value::unsigned_integer(1));
  EXPECT_NE(Value::unsigned_integer(1), Value::floating(1.0));
  EXPECT_NE(Value::unsigned_integer(1), Value::signed_integer(1));
  EXPECT_NE(Value(), Value::array({}));
}

}  // namespace
}  // namespace larkspan::index_service::json
