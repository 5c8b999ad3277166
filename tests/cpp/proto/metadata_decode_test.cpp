// Metadata inside query and fetch replies: the forms a Struct may arrive in, and every decode
// error met inside one, with its exact text, the same under both replies.
#include <gtest/gtest.h>

#include <string>

#include "larkspan/proto/messages.h"
#include "proto/metadata_bytes.h"

namespace larkspan::proto {
namespace {

using namespace testing;

// Every expected error text starts with this prefix, followed by the levels from the innermost
// outwards and then the description.
const char kFailure[] = "failed to decode Protobuf message: ";

// Success gives the word "decoded", so a case expecting an error fails with a readable mismatch
// instead of calling error() on a good result; the two overloads differ only in the reply type.
std::string error_text(const DecodeResult<QueryResponse>& result) {
  return result.ok() ? "decoded" : result.error().to_string();
}
std::string error_text(const DecodeResult<FetchResponse>& result) {
  return result.ok() ? "decoded" : result.error().to_string();
}

// The metadata of the one match or vector that the reply holds, as a Struct.
Struct query_metadata(std::string_view reply) {
  // Any failure along the way returns an empty Struct, which also equals the expected value of the
  // "no entries" case, so it is the EXPECT_TRUE checks here that report a reply or metadata that
  // did not decode.
  auto decoded = QueryResponse::decode(as_bytes(reply));
  EXPECT_TRUE(decoded.ok()) << error_text(decoded);
  if (!decoded.ok() || decoded->matches.size() != 1 || !decoded->matches[0].metadata) return {};
  // A query match keeps its metadata in a form that needs a second decode(), while a fetch vector
  // already holds a Struct and is simply dereferenced below.
  auto metadata = decoded->matches[0].metadata->decode();
  EXPECT_TRUE(metadata.ok());
  // Moving out of the result avoids copying the decoded Struct.
  return metadata.ok() ? std::move(metadata).value() : Struct{};
}
Struct fetch_metadata(std::string_view reply) {
  auto decoded = FetchResponse::decode(as_bytes(reply));
  EXPECT_TRUE(decoded.ok()) << error_text(decoded);
  // fetch_reply_metadata always stores the vector under the id "v", so a missing "v" means the
  // reply took another shape.
  if (!decoded.ok() || !decoded->vectors.contains("v") || !decoded->vectors.at("v").metadata) {
    return {};
  }
  return *decoded->vectors.at("v").metadata;
}

// Building a std::string first makes the Value hold a string kind rather than take the const char*
// through some other conversion, such as to bool.
Value text(const char* value) {
  return Value{std::string(value)};
}

// Each case's Struct contents are wrapped once in a query reply and once in a fetch reply, and
// both must decode to the same expected Struct.
TEST(MetadataDecodeTest, AcceptedForms) {
  struct Case {
    const char* name;
    std::string contents;
    Struct expected;
  };
  // The rules shown: among entries and inside one entry, a repeated key keeps its last value; a
  // value record read twice merges, so the two lists concatenate to [1.0, "x"]; within one Value a
  // later kind replaces the earlier one; and two struct kinds merge key by key, the later "a" of 2
  // overriding true.
  const Case cases[] = {
      {"entries in any order",
       entry("year", number_kind(2020)) + entry("genre", string_kind("drama")),
       Struct{{{"genre", text("drama")}, {"year", Value{2020.0}}}}},
      {"a repeated key keeps the last value",
       entry("a", number_kind(1)) + entry("a", string_kind("x")), Struct{{{"a", text("x")}}}},
      {"an entry without key has the empty key", record(0x0a, record(0x12, bool_kind(true))),
       Struct{{{"", Value{true}}}}},
      {"an entry without value holds a Value without kind", record(0x0a, record(0x0a, "k")),
       Struct{{{"k", Value{}}}}},
      {"an entry's key read twice keeps the last",
       record(0x0a, record(0x0a, "a") + record(0x0a, "b") + record(0x12, bool_kind(false))),
       Struct{{{"b", Value{false}}}}},
      {"an entry's value read twice merges",
       record(0x0a, record(0x0a, "k") + record(0x12, list_kind(element(number_kind(1)))) +
                        record(0x12, list_kind(element(string_kind("x"))))),
       Struct{{{"k", Value{ListValue{{Value{1.0}, text("x")}}}}}}},
      {"a later kind replaces an earlier one", entry("k", null_kind() + string_kind("s")),
       Struct{{{"k", text("s")}}}},
      {"struct kinds merge",
       entry("k", struct_kind(entry("a", bool_kind(true))) +
                      struct_kind(entry("b", bool_kind(false)) + entry("a", number_kind(2)))),
       Struct{{{"k", Value{Struct{{{"a", Value{2.0}}, {"b", Value{false}}}}}}}}},
      {"null keeps its number", entry("k", null_kind(7)), Struct{{{"k", Value{NullValue{7}}}}}},
      {"unknown fields are skipped at every level", k_true_among_unknown_fields(),
       Struct{{{"k", Value{ListValue{{Value{true}}}}}}}},
      {"no entries", "", Struct{}},
  };
  // SCOPED_TRACE names the case in any failure, because both reply forms share one expected value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(query_metadata(query_reply_metadata(c.contents)), c.expected);
    EXPECT_EQ(fetch_metadata(fetch_reply_metadata(c.contents)), c.expected);
  }
}

// The expected text is kFailure, then the levels inside the metadata, then the path of the reply
// holding it, then the description; for a bad string, for example, the levels are "Value.kind:
// Struct.fields: ", because the error passes out through the Value and then through the Struct's
// entry.
TEST(MetadataDecodeTest, ErrorsNameTheLevelsInsideTheMetadata) {
  struct Case {
    const char* name;
    std::string contents;
    std::string tail;    // what follows the metadata in its match or vector
    std::string levels;  // inside the metadata, innermost first
    std::string description;
  };
  // An entry "k" whose value starts a 64-bit number (key 0x11) but holds only two of its eight
  // bytes.
  const std::string number_cut_short =
      record(0x0a, record(0x0a, "k") + record(0x12, std::string("\x11\x00\x00", 3)));
  // The UTF-8 description is shared by the key and string cases; errors in a key are reported at
  // Struct.fields alone, with no Value.kind level.
  const std::string utf8 = "invalid string value: data is not UTF-8 encoded";
  // Worked keys: 0x80 0x80 0x80 0x80 0x10 is 0x10 << 28 = 4294967296, reported at the list kind's
  // level rather than inside ListValue.values; 0x0f is field 1 with wire type 7; 0x13 opens group
  // 2, and reading a key at the end of the input then fails as an invalid varint; 0x1b 0x24 opens
  // group 3 and closes group 4; "\x0a\x05" claims five bytes where two follow; "\x0a\x01" holds a
  // key record of three bytes that runs past the single byte of its entry.
  const Case cases[] = {
      {"entry as a varint", std::string("\x08\x01", 2), "",
       "Struct.fields: ", "invalid wire type: Varint (expected LengthDelimited)"},
      {"key not UTF-8", record(0x0a, record(0x0a, "\xc0")), "", "Struct.fields: ", utf8},
      {"key not UTF-8 before a flat value",
       entry("ok", string_kind("a")) + entry("\xc0", bool_kind(true)), "", "Struct.fields: ", utf8},
      {"string not UTF-8 after flat entries",
       entry("a", bool_kind(false)) + entry("b", string_kind("\xe2\x82")), "",
       "Value.kind: Struct.fields: ", utf8},
      {"key as a varint", record(0x0a, std::string("\x08\x01", 2)), "",
       "Struct.fields: ", "invalid wire type: Varint (expected LengthDelimited)"},
      {"string not UTF-8", entry("k", string_kind("a\xff")), "",
       "Value.kind: Struct.fields: ", utf8},
      {"number cut short at the end of the reply", number_cut_short, "",
       "Value.kind: Struct.fields: ", "buffer underflow"},
      // The number is read from the bytes behind its record; the record then ends too late.
      {"number running past its record", number_cut_short, record(0x0a, "abcdef"),
       "Struct.fields: ", "delimited length exceeded"},
      {"number as a varint", entry("k", std::string("\x10\x01", 2)), "",
       "Value.kind: Struct.fields: ", "invalid wire type: Varint (expected SixtyFourBit)"},
      {"bool as a record", entry("k", record(0x22, "")), "",
       "Value.kind: Struct.fields: ", "invalid wire type: LengthDelimited (expected Varint)"},
      {"null cut short", entry("k", std::string("\x08\x80", 2)), "",
       "Value.kind: Struct.fields: ", "invalid varint"},
      {"struct kind as a varint", entry("k", std::string("\x28\x01", 2)), "",
       "Value.kind: Struct.fields: ", "invalid wire type: Varint (expected LengthDelimited)"},
      {"list kind as 64 bits", entry("k", "\x31" + std::string(8, '\0')), "",
       "Value.kind: Struct.fields: ", "invalid wire type: SixtyFourBit (expected LengthDelimited)"},
      {"inside a nested dict", entry("k", struct_kind(entry("x", string_kind("\xff")))), "",
       "Value.kind: Struct.fields: Value.kind: Struct.fields: ", utf8},
      {"inside a list element",
       entry("k", list_kind(element(bool_kind(true)) + element(std::string("\x20\x80", 2)))), "",
       "Value.kind: ListValue.values: Value.kind: Struct.fields: ", "invalid varint"},
      {"list element as a varint", entry("k", list_kind(std::string("\x08\x01", 2))), "",
       "ListValue.values: Value.kind: Struct.fields: ",
       "invalid wire type: Varint (expected LengthDelimited)"},
      {"key above 32 bits in a list", entry("k", list_kind(std::string("\x80\x80\x80\x80\x10", 5))),
       "", "Value.kind: Struct.fields: ", "invalid key value: 4294967296"},
      {"wire type 7 in a Value", entry("k", "\x0f"), "",
       "Struct.fields: ", "invalid wire type value: 7"},
      {"tag 0 in an entry", record(0x0a, std::string(1, '\0')), "",
       "Struct.fields: ", "invalid tag value: 0"},
      {"unterminated unknown group", "\x13", "", "", "invalid varint"},
      {"lone end group", "\x14", "", "", "unexpected end group tag"},
      {"group in an entry closed by another number", record(0x0a, "\x1b\x24"), "",
       "Struct.fields: ", "unexpected end group tag"},
      {"entry longer than the input", "\x0a\x05\x0a\x01", "",
       "Struct.fields: ", "buffer underflow"},
      {"entry contents run past the entry", "\x0a\x01\x0a\x03\x61\x62\x63", "",
       "Struct.fields: ", "delimited length exceeded"},
  };
  // The same case must give the same levels and description under both replies; only the outer
  // path differs, ScoredVector/QueryResponse.matches against Vector/FetchResponse.vectors.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        error_text(QueryResponse::decode(as_bytes(query_reply_metadata(c.contents, c.tail)))),
        kFailure + c.levels + "ScoredVector.metadata: QueryResponse.matches: " + c.description);
    EXPECT_EQ(error_text(FetchResponse::decode(as_bytes(fetch_reply_metadata(c.contents, c.tail)))),
              kFailure + c.levels + "Vector.metadata: FetchResponse.vectors: " + c.description);
  }
}

TEST(MetadataDecodeTest, TheFirstErrorInWireOrderIsReported) {
  // Bad metadata in the first match, a bad id in the second: the metadata's error.
  const std::string reply =
      query_reply_metadata(entry("k", string_kind("\xff"))) + record(0x12, record(0x0a, "\xff"));
  // Both the first match's metadata and the second match's id are invalid UTF-8; decoding stops at
  // the metadata, which comes first in the bytes.
  EXPECT_EQ(error_text(QueryResponse::decode(as_bytes(reply))),
            std::string(kFailure) +
                "Value.kind: Struct.fields: ScoredVector.metadata: QueryResponse.matches: invalid "
                "string value: data is not UTF-8 encoded");
  // A good metadata, then a bad field of the same match.
  const std::string later = query_reply_metadata(entry("k", bool_kind(true)), "\x15\x00");
  // The tail "\x15\x00" is a fixed32 score key with one byte after it, so the error comes from
  // ScoredVector.score after the metadata decoded fine.
  EXPECT_EQ(error_text(QueryResponse::decode(as_bytes(later))),
            std::string(kFailure) + "ScoredVector.score: QueryResponse.matches: buffer underflow");
  // Metadata of a dropped SingleQueryResults is read all the same.
  const std::string dropped =
      record(0x0a, record(0x0a, record(0x22, entry("k", std::string("\x08\x80", 2)))));
  // The outer key 0x0a is the reply's results field, and the innermost record is a match's
  // metadata holding a null with an unterminated varint; that metadata is still read and its error
  // surfaces through SingleQueryResults.matches.
  EXPECT_EQ(error_text(QueryResponse::decode(as_bytes(dropped))),
            std::string(kFailure) +
                "Value.kind: Struct.fields: ScoredVector.metadata: SingleQueryResults.matches: "
                "QueryResponse.results: invalid varint");
}

}  // namespace
}  // namespace larkspan::proto
