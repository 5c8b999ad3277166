// The reply decoders: defaults, accepted forms, and every decode error with its exact text.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "larkspan/proto/messages.h"
#include "proto/bytes_util.h"

namespace larkspan::proto {
namespace {

using testing::from_hex;

template <class M>
M decoded(std::string_view hex) {
  auto result = M::decode(from_hex(hex));
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().to_string());
  return result.ok() ? std::move(result).value() : M{};
}

template <class M>
std::string decode_error_text(std::string_view hex) {
  auto result = M::decode(from_hex(hex));
  if (result.ok()) return "decoded";
  return result.error().to_string();
}

// Adds the prefix that every decode error text starts with.
std::string failure(std::string_view rest) {
  return "failed to decode Protobuf message: " + std::string(rest);
}

// An empty buffer is a valid message: scalars are zero, maps and lists are empty, and optional
// submessages are absent.
TEST(DecodeTest, EmptyInputGivesDefaults) {
  EXPECT_EQ(decoded<UpsertResponse>("").upserted_count, 0u);
  const auto stats = decoded<DescribeIndexStatsResponse>("");
  EXPECT_TRUE(stats.namespaces.empty());
  EXPECT_EQ(stats.dimension, 0u);
  EXPECT_EQ(stats.index_fullness, 0.0f);
  const auto match = decoded<ScoredVector>("");
  EXPECT_FALSE(match.metadata.has_value());
  EXPECT_FALSE(match.sparse_values.has_value());
}

TEST(DecodeTest, Uint32KeepsTheLow32Bits) {
  EXPECT_EQ(decoded<UpsertResponse>("08 85 80 80 80 10").upserted_count, 5u);  // 2^32 + 5
  // Ten bytes of ff ending in 01 encode 2^64 − 1, the largest varint, whose low 32 bits are all
  // ones.
  EXPECT_EQ(decoded<UpsertResponse>("08 ff ff ff ff ff ff ff ff ff 01").upserted_count,
            0xFFFFFFFFu);
  // A non-minimal varint is still a varint.
  EXPECT_EQ(decoded<UpsertResponse>("08 83 80 00").upserted_count, 3u);
  // The last occurrence wins.
  EXPECT_EQ(decoded<UpsertResponse>("08 01 08 02").upserted_count, 2u);
}

// For strings, floats, bools and Value kinds, a later occurrence replaces the earlier one. It is
// neither rejected nor merged.
TEST(DecodeTest, SingularScalarsKeepTheLastValue) {
  EXPECT_EQ(decoded<Vector>("0a 02 61 61 0a 01 62").id, "b");
  EXPECT_EQ(decoded<QueryResponse>("1a 01 61 1a 00").namespace_, "");
  // 15 is field 2 with the 32-bit wire type, and 00 00 80 3f and 00 00 00 40 are 1.0 and 2.0 as
  // little-endian IEEE floats.
  EXPECT_EQ(decoded<ScoredVector>("15 00 00 80 3f 15 00 00 00 40").score, 2.0f);
  EXPECT_FALSE(decoded<DeleteRequest>("10 01 10 00").delete_all);
  EXPECT_EQ(std::get<std::string>(decoded<Value>("1a 02 61 62 1a 01 63").kind), "c");
  EXPECT_EQ(std::get<double>(
                decoded<Value>("11 00 00 00 00 00 00 f0 3f 11 00 00 00 00 00 00 00 40").kind),
            2.0);
}

TEST(DecodeTest, UnknownFieldsOfEveryWireTypeAreSkipped) {
  // Field 99 needs a two-byte key. 99 × 8 is 792, so the varint is 98 06 for wire type 0, and the
  // low three bits pick the other wire types: 3 opens a group and 4 closes it.
  const char* unknown[] = {
      "98 06 96 01",                    // 99, varint
      "99 06 01 02 03 04 05 06 07 08",  // 99, 64-bit
      "9a 06 03 61 62 63",              // 99, length-delimited
      "9b 06 08 01 12 01 61 9c 06",     // 99, group with fields inside
      "9b 06 a3 06 a4 06 9c 06",        // 99, group holding an empty group 100
      "9d 06 01 02 03 04",              // 99, 32-bit
  };
  for (const char* field : unknown) {
    SCOPED_TRACE(field);
    // Each unknown field is tried both after and before a known one, and also on the two reply
    // types that read no fields.
    EXPECT_EQ(decoded<UpsertResponse>(std::string("08 07 ") + field).upserted_count, 7u);
    EXPECT_EQ(decoded<UpsertResponse>(std::string(field) + " 08 07").upserted_count, 7u);
    decoded<DeleteResponse>(field);
    decoded<UpdateResponse>(field);
  }
}

TEST(DecodeTest, EmptyRepliesSkipEvenKnownLookingFields) {
  // Delete and update replies skip field numbers that look like known ones, but the bytes must
  // still be well formed, so a key 08 with no value byte fails at the varint.
  decoded<DeleteResponse>("08 01 12 00 1d 00 00 00 00");
  EXPECT_EQ(decode_error_text<UpdateResponse>("08"), failure("invalid varint"));
}

TEST(DecodeTest, PackedAndSingleElementsDecodeAlike) {
  // 1a is field 3 as one length-delimited packed run (12 bytes, three floats), and 1d is field 3
  // as single 32-bit elements. Both forms and any mix of them append in arrival order.
  const auto packed = decoded<ScoredVector>("1a 0c 00 00 80 3f 00 00 00 40 00 00 40 40");
  const auto single = decoded<ScoredVector>("1d 00 00 80 3f 1d 00 00 00 40 1d 00 00 40 40");
  const auto mixed = decoded<ScoredVector>("1d 00 00 80 3f 1a 08 00 00 00 40 00 00 40 40");
  const std::vector<float> expected = {1, 2, 3};
  EXPECT_EQ(packed.values, expected);
  EXPECT_EQ(single.values, expected);
  EXPECT_EQ(mixed.values, expected);

  // The indices arrive as a packed 05 06, then a single 07, then an empty packed record that adds
  // nothing; field 2 holds the single float 1.0.
  const auto sparse = decoded<SparseValues>("0a 02 05 06 08 07 0a 00 15 00 00 80 3f");
  EXPECT_EQ(sparse.indices, (std::vector<std::uint32_t>{5, 6, 7}));
  EXPECT_EQ(sparse.values, std::vector<float>{1});
}

TEST(DecodeTest, FloatsKeepTheirBits) {
  // The bytes are kept bit for bit: a NaN with a payload bit and a negative zero keep their exact
  // patterns, which a numeric comparison could not check.
  const auto match = decoded<ScoredVector>("15 01 00 c0 7f 1a 04 00 00 00 80");
  EXPECT_EQ(std::bit_cast<std::uint32_t>(match.score), 0x7fc00001u);
  ASSERT_EQ(match.values.size(), 1u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(match.values[0]), 0x80000000u);
}

TEST(DecodeTest, MapEntries) {
  // Two entries for "a": the second wins; an entry with no key or value holds empty ones.
  const auto fetch = decoded<FetchResponse>(
      "0a 08 0a 01 61 12 03 0a 01 78"
      " 0a 08 0a 01 61 12 03 0a 01 79"
      " 0a 00"
      " 0a 05 12 03 0a 01 7a"
      " 12 02 6e 73");
  // The entry 0a 00 maps key "" to a default Vector, and the next entry has only a value, so it
  // replaces that one with id "z". Two keys remain.
  ASSERT_EQ(fetch.vectors.size(), 2u);
  EXPECT_EQ(fetch.vectors.at("a").id, "y");
  EXPECT_EQ(fetch.vectors.at("").id, "z");
  EXPECT_EQ(fetch.namespace_, "ns");

  // Value fields of one entry merge; unknown entry fields are skipped.
  const auto stats = decoded<DescribeIndexStatsResponse>(
      "0a 0b 0a 01 6e 12 02 08 05 18 01 12 00"
      " 10 80 0c 1d 00 00 00 3f 20 2a");
  // In the namespace entry, value field 2 appears twice, once as 08 05 and once empty, and the two
  // merge, keeping vector_count 5; 18 01 is an unknown entry field. At the top level, 10 80 0c is
  // 1536 and 20 2a is 42.
  ASSERT_EQ(stats.namespaces.size(), 1u);
  EXPECT_EQ(stats.namespaces.at("n").vector_count, 5u);
  EXPECT_EQ(stats.dimension, 1536u);
  EXPECT_EQ(stats.index_fullness, 0.5f);
  EXPECT_EQ(stats.total_vector_count, 42u);
}

TEST(DecodeTest, SingularMessagesMergeAndRepeatedOnesAppend) {
  // metadata twice: entries of both; sparse_values twice: lists concatenated.
  const auto match = decoded<ScoredVector>(
      "22 09 0a 07 0a 01 61 12 02 20 01"
      " 22 09 0a 07 0a 01 62 12 02 20 00"
      " 2a 03 0a 01 01 2a 03 0a 01 02");
  ASSERT_TRUE(match.metadata.has_value());
  // The two metadata records hold keys "a" and "b" and merge into one Struct with both fields,
  // while the two sparse records concatenate their indices.
  EXPECT_EQ(match.metadata->decode()->fields.size(), 2u);
  EXPECT_EQ(match.sparse_values->indices, (std::vector<std::uint32_t>{1, 2}));

  // Field 2 (matches) appends one record for each occurrence, the empty one included; then field 1
  // (results) and field 3 (namespace) follow.
  const auto reply = decoded<QueryResponse>("12 00 12 03 0a 01 62 0a 00 1a 01 6e");
  ASSERT_EQ(reply.matches.size(), 2u);
  EXPECT_EQ(reply.matches[1].id, "b");
  EXPECT_EQ(reply.results.size(), 1u);
  EXPECT_EQ(reply.namespace_, "n");
}

TEST(DecodeTest, ValueKinds) {
  // A kind index of 0 means no kind was set.
  EXPECT_EQ(decoded<Value>("").kind.index(), 0u);
  EXPECT_EQ(std::get<NullValue>(decoded<Value>("08 00").kind), NullValue::kNullValue);
  // An enum number outside the named ones, 7, is kept as it is.
  EXPECT_EQ(std::get<NullValue>(decoded<Value>("08 07").kind), static_cast<NullValue>(7));
  EXPECT_EQ(std::get<double>(decoded<Value>("11 00 00 00 00 00 00 f8 3f").kind), 1.5);
  EXPECT_EQ(std::get<std::string>(decoded<Value>("1a 01 61").kind), "a");
  // Any nonzero varint for the bool kind, such as 02, reads as true.
  EXPECT_EQ(std::get<bool>(decoded<Value>("20 02").kind), true);
  // A later kind replaces an earlier one; the same message kind merges.
  EXPECT_EQ(std::get<std::string>(decoded<Value>("20 01 1a 00").kind), "");
  // Two list records merge. The first adds an empty Value element and the second adds one holding
  // true, so the list has two elements.
  const auto list = std::get<ListValue>(decoded<Value>("32 02 0a 00 32 04 0a 02 20 01").kind);
  ASSERT_EQ(list.values.size(), 2u);
  EXPECT_EQ(list.values[0].kind.index(), 0u);
  // Unknown numbers in a Value are skipped like any unknown field.
  EXPECT_EQ(decoded<Value>("38 01").kind.index(), 0u);
}

// name is used for the trace, hex is the input, and expected is the whole error text.
struct ErrorCase {
  const char* name;
  const char* hex;
  std::string expected;
};

TEST(DecodeTest, UpsertResponseErrors) {
  // Errors in a known field's value start with Message.field, while errors in keys, wire types or
  // skipped unknown fields carry no context. A varint longer than ten bytes, or a tenth byte above
  // 1, is invalid. Wire type 7 is reported before tag 0 is checked. A group closes only with the
  // end tag of the same number.
  const ErrorCase cases[] = {
      {"wire type of a known field", "0a 00",
       failure("UpsertResponse.upserted_count: invalid wire type: LengthDelimited (expected "
               "Varint)")},
      {"truncated value", "08 80", failure("UpsertResponse.upserted_count: invalid varint")},
      {"eleven-byte varint", "08 80 80 80 80 80 80 80 80 80 80 01",
       failure("UpsertResponse.upserted_count: invalid varint")},
      {"tenth byte above 1", "08 ff ff ff ff ff ff ff ff ff 02",
       failure("UpsertResponse.upserted_count: invalid varint")},
      {"truncated key", "80", failure("invalid varint")},
      {"key above 32 bits", "80 80 80 80 10", failure("invalid key value: 4294967296")},
      {"wire type 6", "0e", failure("invalid wire type value: 6")},
      {"wire type 7 before tag 0", "07", failure("invalid wire type value: 7")},
      {"tag 0", "00", failure("invalid tag value: 0")},
      {"lone end group", "9c 06", failure("unexpected end group tag")},
      {"group closed by another number", "9b 06 a4 06", failure("unexpected end group tag")},
      {"unterminated group", "9b 06 08 01", failure("invalid varint")},
      {"unknown record too long", "9a 06 05 61", failure("buffer underflow")},
      {"unknown 32-bit cut short", "9d 06 01 02", failure("buffer underflow")},
      {"unknown 64-bit cut short", "99 06 01 02 03 04 05 06 07", failure("buffer underflow")},
      {"end group for a known field", "0c",
       failure("UpsertResponse.upserted_count: invalid wire type: EndGroup (expected Varint)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_error_text<UpsertResponse>(c.hex), c.expected);
  }
}

TEST(DecodeTest, NestedErrorsNameEveryLevelInnermostFirst) {
  // "Buffer underflow" means the whole input ran out, while "delimited length exceeded" means a
  // field inside a record claims more than the record holds. A packed float run of 5 bytes inside
  // a longer record reports the second kind.
  std::string bad_id = "0a 07 12 05 0a 03 61 ff 62";  // entry value Vector, id "a\xffb"
  const ErrorCase cases[] = {
      {"fetched id not UTF-8", bad_id.c_str(),
       failure("Vector.id: FetchResponse.vectors: invalid string value: data is not UTF-8 "
               "encoded")},
      {"map key not UTF-8", "0a 03 0a 01 c0",
       failure("FetchResponse.vectors: invalid string value: data is not UTF-8 encoded")},
      {"map field as varint", "08 01",
       failure("FetchResponse.vectors: invalid wire type: Varint (expected LengthDelimited)")},
      {"score cut short", "12 03 15 00 00",
       failure("ScoredVector.score: QueryResponse.matches: buffer underflow")},
      {"record longer than the input", "12 05 0a 01 61",
       failure("QueryResponse.matches: buffer underflow")},
      {"contents run past the record", "12 02 0a 05 61 62 63 64 65",
       failure("QueryResponse.matches: delimited length exceeded")},
      {"packed floats with a partial element", "12 07 1a 05 00 00 80 3f 00 00 00 00",
       failure("ScoredVector.values: QueryResponse.matches: delimited length exceeded")},
      {"packed floats cut short", "12 05 1a 05 00 00 80 3f 00",
       failure("ScoredVector.values: QueryResponse.matches: buffer underflow")},
      {"float element with the wrong wire type", "12 02 18 01",
       failure("ScoredVector.values: QueryResponse.matches: invalid wire type: Varint (expected "
               "ThirtyTwoBit)")},
      {"sparse index as 32-bit", "12 07 2a 05 0d 01 00 00 00",
       failure("SparseValues.indices: ScoredVector.sparse_values: QueryResponse.matches: "
               "invalid wire type: ThirtyTwoBit (expected Varint)")},
      {"metadata entry value", "12 08 22 06 0a 04 12 02 20 80",
       failure("Value.kind: Struct.fields: ScoredVector.metadata: QueryResponse.matches: "
               "invalid varint")},
      {"list element", "12 0b 22 09 0a 07 12 05 32 03 0a 01 07",
       failure("ListValue.values: Value.kind: Struct.fields: ScoredVector.metadata: "
               "QueryResponse.matches: invalid wire type value: 7")},
      {"results inside results", "0a 04 0a 02 10 01",
       failure("ScoredVector.score: SingleQueryResults.matches: QueryResponse.results: invalid "
               "wire type: Varint (expected ThirtyTwoBit)")},
      {"namespace not UTF-8", "1a 01 80",
       failure("QueryResponse.namespace: invalid string value: data is not UTF-8 encoded")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases whose names start with "fetched" or "map" decode as FetchResponse; all others decode
    // as QueryResponse.
    if (std::string(c.name).rfind("fetched", 0) == 0 || std::string(c.name).rfind("map", 0) == 0) {
      EXPECT_EQ(decode_error_text<FetchResponse>(c.hex), c.expected);
    } else {
      EXPECT_EQ(decode_error_text<QueryResponse>(c.hex), c.expected);
    }
  }
  // The 08 80 inside the summary value is a varint cut short.
  EXPECT_EQ(decode_error_text<DescribeIndexStatsResponse>("0a 04 12 02 08 80"),
            failure("NamespaceSummary.vector_count: DescribeIndexStatsResponse.namespaces: "
                    "invalid varint"));
  // 1d needs four bytes after the key, but only one follows.
  EXPECT_EQ(decode_error_text<DescribeIndexStatsResponse>("1d 00"),
            failure("DescribeIndexStatsResponse.index_fullness: buffer underflow"));
}

TEST(DecodeTest, ErrorStackIsInspectable) {
  // The error gives its description and its context stack separately, innermost first, and a copy
  // prints the same text.
  auto result = FetchResponse::decode(from_hex("0a 05 12 03 0a 01 ff"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().description(), "invalid string value: data is not UTF-8 encoded");
  const std::vector<DecodeError::Context> stack = {{"Vector", "id"}, {"FetchResponse", "vectors"}};
  EXPECT_EQ(result.error().stack(), stack);
  DecodeError copy = result.error();
  EXPECT_EQ(copy.to_string(), result.error().to_string());
}

}  // namespace
}  // namespace larkspan::proto
