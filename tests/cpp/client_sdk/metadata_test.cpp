// MetadataMap ordering and MetadataValue as a plain, deeply copied value.
#include "larkspan/client_sdk/data_types/metadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "client_sdk/nested_metadata.h"
#include "larkspan/client_sdk/data_types/vector.h"
#include "larkspan/client_sdk/utils/record_conversions.h"
#include "proto/metadata_bytes.h"
#include "small_stack.h"

namespace larkspan {
namespace {

// Keys in the map's iteration order.
std::vector<std::string> keys_of(const MetadataMap& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// Keys compare by raw bytes, so the empty key comes first and "Z" sorts before "a".
TEST(MetadataTest, KeysAreOrderedByTheirUtf8Bytes) {
  MetadataMap map;
  for (const char* key : {"b", "\xc3\xa9", "a", "Z", "", "aa", "\x7f", "\xf0\x9f\x99\x82"}) {
    map.insert_or_assign(key, MetadataValue::BoolVal{true});
  }
  // Code point order: "\x7f" (U+007F) before "é" (U+00E9) before U+1F642.
  const std::vector<std::string> expected = {"",  "Z",    "a",        "aa",
                                             "b", "\x7f", "\xc3\xa9", "\xf0\x9f\x99\x82"};
  EXPECT_EQ(keys_of(map), expected);
}

// insert_or_assign on an existing key swaps the value, even for one of another kind, and the size
// stays 1.
TEST(MetadataTest, StoringAPresentKeyReplacesItsValue) {
  MetadataMap map;
  map.insert_or_assign("k", MetadataValue::NumberVal{1});
  map.insert_or_assign("k", MetadataValue::StringVal{"two"});
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("k"), MetadataValue(MetadataValue::StringVal{"two"}));
}

// A copied Vector equals the original. Growing a list two levels down in the copy then makes them
// differ, while the original's list keeps its two items.
TEST(MetadataTest, CopiesAreDeepAndCompareByContent) {
  MetadataMap inner;
  inner.insert_or_assign(
      "x", MetadataValue::ListVal{{MetadataValue::NumberVal{1}, MetadataValue::StringVal{"y"}}});
  Vector original{"id", {1.0f}, std::nullopt, MetadataMap{}};
  original.metadata->insert_or_assign("nested", MetadataValue::DictVal{inner});

  Vector copy = original;
  EXPECT_EQ(copy, original);
  auto& list = std::get<MetadataValue::DictVal>(copy.metadata->at("nested").variant())
                   .value.at("x")
                   .get_if<MetadataValue::ListVal>()
                   ->value;
  list.push_back(MetadataValue::BoolVal{false});  // must compile warning-free at -O2
  EXPECT_NE(copy, original);
  EXPECT_EQ(std::get<MetadataValue::DictVal>(original.metadata->at("nested").variant())
                .value.at("x")
                .get_if<MetadataValue::ListVal>()
                ->value.size(),
            2u);
}

// A present but empty metadata map does not compare equal to absent metadata.
TEST(MetadataTest, EmptyMapIsDistinctFromAbsent) {
  Vector with_empty{"a", {}, std::nullopt, MetadataMap{}};
  Vector without{"a", {}, std::nullopt, std::nullopt};
  EXPECT_NE(with_empty, without);
}

// A NaN number is stored as NaN, and the value is unequal to itself.
TEST(MetadataTest, NanNumbersAreKeptUnchanged) {
  MetadataValue value = MetadataValue::NumberVal{std::nan("")};
  ASSERT_TRUE(value.is<MetadataValue::NumberVal>());
  EXPECT_TRUE(std::isnan(value.get_if<MetadataValue::NumberVal>()->value));
  EXPECT_NE(value, value);  // as with doubles
}

// The map's fields as write_metadata_fields encodes them, used as the expected Struct contents.
std::string struct_contents(const MetadataMap& map) {
  std::string bytes;
  proto::encode_fields(
      bytes, [&](proto::FieldSink& sink) { conversions::write_metadata_fields(sink, map); });
  return bytes;
}

// For lists only, dicts only and the two alternating, the deepest accepted nesting is copied,
// copy-assigned and encoded three ways, each checked against the same bytes. All of this runs
// inside expect_fits_in_small_stack, which includes destroying the copies at the end of the
// lambda.
TEST(MetadataTest, TheDeepestMetadataIsCopiedWrittenAndFreedOnASmallStack) {
  // The map and 255 levels in it: as deep as reading from Python accepts.
  for (std::string_view kinds : {"l", "d", "ld"}) {
    SCOPED_TRACE(kinds);
    MetadataMap deepest;
    deepest.emplace("a", testing::nested_metadata(kMaxMetadataDepth - 1, kinds));
    const std::string expected =
        proto::testing::entry("a", proto::testing::nested_kind(kMaxMetadataDepth - 1, kinds));
    testing::expect_fits_in_small_stack([&] {
      const MetadataMap copy = deepest;
      EXPECT_EQ(struct_contents(copy), expected);
      MetadataValue assigned = MetadataValue::BoolVal{};
      assigned = copy.at("a");
      EXPECT_EQ(struct_contents(MetadataMap{{"a", std::move(assigned)}}), expected);
      // A filter's way: through the Struct of the request.
      std::vector<std::uint8_t> filter;
      conversions::metadata_to_struct(copy).encode(filter);
      EXPECT_EQ(std::string(filter.begin(), filter.end()), expected);
    });
  }
}

}  // namespace
}  // namespace larkspan
