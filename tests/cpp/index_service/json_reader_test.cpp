// The JSON reader: node kinds, body order, the nesting limit and the error texts.
#include "larkspan/index_service/json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "larkspan/index_service/json/value.h"
#include "small_stack.h"

namespace larkspan::index_service::json {
namespace {

// Builds depth opening brackets followed by depth closing brackets, so nested_arrays(3) gives
// "[[[]]]": the outermost array is level 1 and the innermost, empty array is level depth.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The cases show the kind rule: digits with no sign, fraction or exponent read as unsigned up to
// 18446744073709551615, and one more becomes a float; a leading minus reads as signed down to the
// int64 minimum, and one below it becomes a float; any fraction or exponent gives a float even for
// a whole value, so 1e3 reads as 1000.0.
TEST(JsonReaderTest, NumbersKeepTheKindTheyAreWrittenIn) {
  const struct {
    std::string text;
    Node expected;
  } cases[] = {
      {"0", Node::unsigned_integer(0)},
      {"1536", Node::unsigned_integer(1536)},
      {"18446744073709551615", Node::unsigned_integer(std::numeric_limits<std::uint64_t>::max())},
      {"18446744073709551616", Node::floating(18446744073709551616.0)},
      {"-1", Node::signed_integer(-1)},
      {"-9223372036854775808", Node::signed_integer(std::numeric_limits<std::int64_t>::min())},
      {"-9223372036854775809", Node::floating(-9223372036854775809.0)},
      {"1536.0", Node::floating(1536.0)},
      {"1e3", Node::floating(1000.0)},
      {"1E+2", Node::floating(100.0)},
      {"25e-1", Node::floating(2.5)},
      {"-0.0", Node::floating(-0.0)},
      {"1e-400", Node::floating(0.0)},  // underflow reads as zero; only overflow is refused
  };
  for (const auto& c : cases) {
    // Labels every failure with the case text, since all cases run inside one test.
    SCOPED_TRACE(c.text);
    const auto result = read(c.text);
    // An ASSERT returns from the whole test, so value() is never reached on a failed result; the
    // reader's error text is streamed into the failure message.
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    // The kind is checked on its own first, so a number read in the wrong kind, such as 1536 read
    // as a float, fails here as well as in the full comparison.
    EXPECT_EQ(result.value().kind(), c.expected.kind());
    EXPECT_EQ(result.value(), c.expected);
  }
}

// "-0" has no fraction or exponent, yet it reads as a float, since no integer kind can hold a
// negative zero; signbit then confirms the double kept its sign.
TEST(JsonReaderTest, MinusZeroIsAFloat) {
  const auto result = read("-0");
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result.value().kind(), Node::Kind::kFloat);
  // as_float returns a pointer, which is dereferenced only after the kind was asserted to be
  // float.
  EXPECT_TRUE(std::signbit(*result.value().as_float()));
}

TEST(JsonReaderTest, LiteralsStringsAndWhitespace) {
  const struct {
    std::string text;
    Node expected;
  } cases[] = {
      {"null", Node()},
      {" \t\r\n true \n", Node::boolean(true)},
      {"false", Node::boolean(false)},
      {R"("")", Node::string("")},
      {R"("a\"b\\c\/d\b\f\n\r\t")", Node::string("a\"b\\c/d\b\f\n\r\t")},
      {R"("\u00e9\u4e2d")", Node::string("\xc3\xa9\xe4\xb8\xad")},
      {R"("\ud83d\ude00")", Node::string("\xf0\x9f\x98\x80")},
      {R"("a\u0000b")", Node::string(std::string("a\0b", 3))},
      {"\"caf\xc3\xa9\"", Node::string("caf\xc3\xa9")},
      {"[]", Node::array({})},
      {"{}", Node::object({})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = read(c.text);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_EQ(result.value(), c.expected);
  }
}

TEST(JsonReaderTest, ObjectsKeepEveryPairInBodyOrder) {
  const auto result = read(R"({"b":1,"a":[true,null,"x"],"b":{"k\u0065y":-2}})");
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  const Node expected = Node::object({
      {"b", Node::unsigned_integer(1)},
      {"a", Node::array({Node::boolean(true), Node(), Node::string("x")})},
      {"b", Node::object({{"key", Node::signed_integer(-2)}})},
  });
  EXPECT_EQ(result.value(), expected);
}

TEST(JsonReaderTest, ReadsUpTo127NestedLevels) {
  const auto arrays = read(nested_arrays(127));
  ASSERT_TRUE(arrays.ok()) << arrays.error().to_string();
  const Node* node = &arrays.value();
  std::size_t depth = 0;
  // as_array returns null for anything that is not an array, which ends the walk; each array
  // visited counts as one level, and the innermost empty array stops the loop after being counted.
  while (const Node::Array* items = node->as_array()) {
    ++depth;
    if (items->empty()) break;
    node = &items->front();
  }
  EXPECT_EQ(depth, 127u);

  // 126 objects of the form {"k": plus the innermost [] make 127 levels, which is the limit for
  // objects as well as for arrays.
  std::string objects;
  for (int i = 0; i < 126; ++i) objects += R"({"k":)";
  objects += "[]" + std::string(126, '}');
  EXPECT_TRUE(read(objects).ok());
}

// The column is that of the 128th opening bracket: the reader stops there, so 100000 levels and
// 200 unclosed brackets give the same error as exactly 128.
TEST(JsonReaderTest, RefusesTheLevelBeyond127) {
  const struct {
    std::string label;
    std::string text;
    std::string expected;
  } cases[] = {
      {"arrays", nested_arrays(128), "nesting deeper than 127 levels at line 1 column 128"},
      {"far deeper", nested_arrays(100000), "nesting deeper than 127 levels at line 1 column 128"},
      {"unclosed", std::string(200, '['), "nesting deeper than 127 levels at line 1 column 128"},
      // Brackets inside strings are not levels, nor are escaped quotes the end of a string.
      {"after a string", R"(["[[{\"[",)" + nested_arrays(127) + "]",
       "nesting deeper than 127 levels at line 1 column 137"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = read(c.text);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().to_string(), c.expected);
  }

  std::string objects = "\n";
  for (int i = 0; i < 128; ++i) objects += R"({"k":)";
  const auto result = read(objects);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(), "nesting deeper than 127 levels at line 2 column 636");
}

TEST(JsonReaderTest, TheDeepestBodyIsReadKeptAndWrittenOnASmallStack) {
  // 127 levels, objects and arrays in turn, as a body the client keeps whole (Unrecognized) and
  // writes back compactly, keys sorted.
  std::string body = "1";
  std::string compact = "1";
  // The body is built from the inside out around "1": even levels wrap it in an object with "z"
  // before "k", and odd levels wrap it in an array followed by 0, giving 127 levels with an object
  // outermost; compact lists "k" before "z" because the writer sorts keys.
  for (int level = 0; level < 127; ++level) {
    if (level % 2 == 0) {
      body = R"({"z":null,"k":)" + body + "}";
      compact = R"({"k":)" + compact + R"(,"z":null})";
    } else {
      body = "[" + body + ",0]";
      compact = "[" + compact + ",0]";
    }
  }
  // Reading, converting to a Value and writing compactly all run inside the lambda passed to
  // expect_fits_in_small_stack, the deepest accepted body among them.
  larkspan::testing::expect_fits_in_small_stack([&] {
    const auto tree = read(body);
    ASSERT_TRUE(tree.ok()) << tree.error().to_string();
    EXPECT_EQ(Value::from_node(tree.value()).to_compact_string(), compact);
    // One more wrapping array makes 128 levels; message is the error text without its position.
    EXPECT_EQ(read("[" + body + "]").error().message, "nesting deeper than 127 levels");
  });
}

// An end-of-input error points one past the last byte, so "[1,2" (4 bytes) reports column 5; a
// trailing-characters error points at the first extra byte, so "01" reads 0 and stops at column 2;
// a number out of range points at its last digit, as in "[-1.5e999]" at column 9.
TEST(JsonReaderTest, ErrorsSayWhatAndWhere) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", "unexpected end of input at line 1 column 1"},
      {" \n  ", "unexpected end of input at line 2 column 3"},
      {"[1,2", "unexpected end of input at line 1 column 5"},
      {R"({"a":)", "unexpected end of input at line 1 column 6"},
      {R"("abc)", "unexpected end of input at line 1 column 5"},
      {"tru", "unexpected end of input at line 1 column 4"},
      {R"({"a":1}x)", "trailing characters at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[] []", "trailing characters at line 1 column 4"},
      {"01", "trailing characters at line 1 column 2"},
      // A NUL byte is no end of input.
      {std::string("1\0", 2), "trailing characters at line 1 column 2"},
      {std::string("{} \0{}", 6), "trailing characters at line 1 column 4"},
      {std::string("[1\0]", 4), "syntax error at line 1 column 3"},
      {std::string("\0", 1), "syntax error at line 1 column 1"},
      {std::string("\"a\0\"", 4), "invalid string at line 1 column 3"},
      {"nul!", "syntax error at line 1 column 4"},
      {R"({"a" 1})", "syntax error at line 1 column 6"},
      {"[1,]", "syntax error at line 1 column 4"},
      {"{'a':1}", "syntax error at line 1 column 2"},
      {"[\n1,\n]", "syntax error at line 3 column 1"},
      {"NaN", "syntax error at line 1 column 1"},
      {"/**/1", "syntax error at line 1 column 1"},
      {"+1", "syntax error at line 1 column 1"},
      {"\xef\xbb\xbf{}", "syntax error at line 1 column 1"},  // byte-order mark
      {"\"a\x01b\"", "invalid string at line 1 column 3"},
      {"\"a\nb\"", "invalid string at line 1 column 3"},
      {R"("\x")", "invalid string at line 1 column 3"},
      {R"("\u12G4")", "invalid string at line 1 column 6"},
      {R"("\ud800")", "invalid string at line 1 column 8"},
      {R"("\udc00")", "invalid string at line 1 column 7"},
      {"\"\xff\"", "invalid string at line 1 column 2"},
      {"\"\xc3\"", "invalid string at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e999]", "number out of range at line 1 column 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = read(c.text);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().to_string(), c.expected);
  }
}

// The error is told by the token the reader stopped at, never by the words of the text read so
// far: a whole string or number where the grammar wants something else is a syntax error; the
// string error is for a malformed string, the number error for a number too large where a value
// is due.
TEST(JsonReaderTest, ErrorsFollowTheTokenNotItsText) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {R"({"a" "invalid string"})", "syntax error at line 1 column 21"},
      {R"(["invalid string"x])", "syntax error at line 1 column 18"},
      {R"({"invalid string"'})", "syntax error at line 1 column 18"},
      {R"(["x" "invalid string: \u0000"])", "syntax error at line 1 column 29"},
      {R"({"a":"b" "\ud800"})", "invalid string at line 1 column 17"},
      {R"(["a\ud800" 1])", "invalid string at line 1 column 10"},
      {"[1 1e999]", "syntax error at line 1 column 8"},
      {R"({"a":1,1e999})", "syntax error at line 1 column 12"},
      {"{1e999:1}", "syntax error at line 1 column 6"},
      {R"({"a":1e999})", "number out of range at line 1 column 10"},
      {"[1,\n\t1e999 ]", "number out of range at line 2 column 6"},
      {R"({"a":[0,1e999]})", "number out of range at line 1 column 13"},
      {"[" + std::string(400, '9') + "]", "number out of range at line 1 column 401"},
      {"[" + std::string(400, '9') + ".]", "syntax error at line 1 column 403"},
      {"[1e999", "number out of range at line 1 column 6"},
      {std::string(400, '9') + ".", "unexpected end of input at line 1 column 402"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = read(c.text);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().to_string(), c.expected);
  }
}

TEST(JsonReaderTest, ErrorTextWithoutPosition) {
  EXPECT_EQ((Error{"missing field \"a\"", 0, 0}).to_string(), "missing field \"a\"");
  EXPECT_EQ((Error{"syntax error", 3, 7}).to_string(), "syntax error at line 3 column 7");
}

}  // namespace
}  // namespace larkspan::index_service::json
