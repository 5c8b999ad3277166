// The nesting budget of 100 levels per reply.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "larkspan/proto/messages.h"
#include "proto/metadata_bytes.h"
#include "small_stack.h"

namespace larkspan::proto {
namespace {

// Metadata whose dicts nest `depth` deep (the metadata itself being the first), with a number
// at the deepest level.
Struct nested_metadata(int depth) {
  Struct innermost;
  innermost.fields["leaf"] = Value{1.0};
  for (int level = 1; level < depth; ++level) {
    Struct outer;
    outer.fields["k"] = Value{std::move(innermost)};
    innermost = std::move(outer);
  }
  return innermost;
}

std::vector<std::uint8_t> query_reply_with(Struct metadata) {
  QueryResponse reply;
  reply.matches.push_back(ScoredVector{"id", 0.5f, {}, std::move(metadata), std::nullopt});
  std::vector<std::uint8_t> bytes;
  reply.encode(bytes);
  return bytes;
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(NestingTest, ThirtyThreeLevelsOfDictsDecodeAndOneMoreFails) {
  auto ok = QueryResponse::decode(query_reply_with(nested_metadata(33)));
  ASSERT_TRUE(ok.ok()) << ok.error().to_string();
  EXPECT_EQ(*ok->matches[0].metadata, nested_metadata(33));

  auto too_deep = QueryResponse::decode(query_reply_with(nested_metadata(34)));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error().to_string(),
            "failed to decode Protobuf message: " + repeated("Value.kind: Struct.fields: ", 33) +
                "ScoredVector.metadata: QueryResponse.matches: recursion limit reached");
}

TEST(NestingTest, UnknownFieldAtAnExhaustedBudgetFails) {
  // The deepest Value of 33 levels is read with a budget of 0: a plain kind is fine there, an
  // unknown field is not skipped.
  auto bytes = query_reply_with(nested_metadata(33));
  // The number 1.0 of "leaf" ends the encoding, behind its key 0x11; replace it by the unknown
  // varint field 15 (key 0x78) padded to the same length.
  ASSERT_GE(bytes.size(), 9u);
  ASSERT_EQ(bytes[bytes.size() - 9], 0x11);
  const std::uint8_t unknown[9] = {0x78, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
  std::copy(unknown, unknown + 9, bytes.end() - 9);
  auto result = QueryResponse::decode(bytes);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(),
            "failed to decode Protobuf message: Struct.fields: " +
                repeated("Value.kind: Struct.fields: ", 32) +
                "ScoredVector.metadata: QueryResponse.matches: recursion limit reached");
}

TEST(NestingTest, GroupsSpendTheBudgetToo) {
  // 100 nested groups in an unknown field of a top-level reply fit; 101 do not.
  auto groups = [](int depth) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < depth; ++i) bytes.push_back(0x0b);  // start group 1
    for (int i = 0; i < depth; ++i) bytes.push_back(0x0c);  // end group 1
    return bytes;
  };
  auto fits = DeleteResponse::decode(groups(100));
  EXPECT_TRUE(fits.ok()) << fits.error().to_string();
  auto too_deep = DeleteResponse::decode(groups(101));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error().to_string(),
            "failed to decode Protobuf message: recursion limit reached");
}

TEST(NestingTest, ListsNestUntilTheBudgetIsSpent) {
  // Each list level costs a ListValue and a Value; a top-level Value starts with 100.
  auto nested_list = [](int depth) {
    Value value{1.0};
    for (int i = 0; i < depth; ++i) value = Value{ListValue{{std::move(value)}}};
    std::vector<std::uint8_t> bytes;
    value.encode(bytes);
    return bytes;
  };
  EXPECT_TRUE(Value::decode(nested_list(50)).ok());
  auto result = Value::decode(nested_list(51));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().description(), "recursion limit reached");
}

// The Value of testing::nested_kind, built.
Value nested_value(int depth, std::string_view kinds) {
  Value value{1.0};
  for (int level = 0; level < depth; ++level) {
    if (kinds[level % kinds.size()] == 'l') {
      ListValue list;
      list.values.push_back(std::move(value));
      value = Value{std::move(list)};
    } else {
      Struct nested;
      nested.fields.emplace("k", std::move(value));
      value = Value{std::move(nested)};
    }
  }
  return value;
}

TEST(NestingTest, MetadataAsDeepAsReadingAcceptsIsWrittenOnASmallStack) {
  // 256 levels of lists and dicts, as a filter may have.
  larkspan::testing::expect_fits_in_small_stack([] {
    for (std::string_view kinds : {"l", "d", "ld"}) {
      SCOPED_TRACE(kinds);
      const Value value = nested_value(256, kinds);
      std::vector<std::uint8_t> bytes;
      value.encode(bytes);
      const std::string expected = testing::nested_kind(256, kinds);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
      EXPECT_EQ(value.encoded_len(), expected.size());
    }
  });
}

TEST(NestingTest, TheDeepestNestingTheBudgetAllowsIsReadOnASmallStack) {
  // Levels inside the metadata's entry "a": each reader starts with the whole budget at its own
  // depth, and a null makes a reply take the general reader rather than the plain walk.
  const std::string null_entry = testing::entry("n", testing::null_kind());
  // The deepest nesting of lists, of Structs, and of both in turn.
  const struct {
    std::string_view reader;
    int deepest[3];
  } cases[] = {
      {"Value", {50, 33, 40}},   {"Struct", {49, 32, 39}}, {"query", {48, 32, 38}},
      {"general", {48, 32, 38}}, {"fetch", {47, 31, 38}},
  };
  const std::string_view kinds[3] = {"l", "d", "ld"};
  const auto read = [&](std::string_view reader, int depth, std::string_view levels) {
    const std::string value = testing::nested_kind(depth, levels);
    const std::string metadata = testing::entry("a", value);
    DecodeResult<void> result = Ok{};
    const auto keep = [&result](auto decoded) {
      if (!decoded.ok()) result = err(std::move(decoded).error());
    };
    if (reader == "Value") keep(Value::decode(as_bytes(value)));
    if (reader == "Struct") keep(Struct::decode(as_bytes(metadata)));
    if (reader == "query") {
      keep(QueryResponse::decode(as_bytes(testing::query_reply_metadata(metadata))));
    }
    if (reader == "general") {
      keep(QueryResponse::decode(as_bytes(testing::query_reply_metadata(metadata + null_entry))));
    }
    if (reader == "fetch") {
      keep(FetchResponse::decode(as_bytes(testing::fetch_reply_metadata(metadata))));
    }
    return result;
  };
  larkspan::testing::expect_fits_in_small_stack([&] {
    for (const auto& c : cases) {
      for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(std::string(c.reader) + " " + std::string(kinds[kind]));
        const auto deepest = read(c.reader, c.deepest[kind], kinds[kind]);
        EXPECT_TRUE(deepest.ok()) << deepest.error().to_string();
        const auto beyond = read(c.reader, c.deepest[kind] + 1, kinds[kind]);
        ASSERT_FALSE(beyond.ok());
        EXPECT_EQ(beyond.error().description(), "recursion limit reached");
      }
    }
    // Groups nest in unknown fields as deep as the budget allows.
    std::vector<std::uint8_t> groups(100, 0x0b);
    groups.insert(groups.end(), 100, 0x0c);
    EXPECT_TRUE(DeleteResponse::decode(groups).ok());
  });
}

}  // namespace
}  // namespace larkspan::proto
