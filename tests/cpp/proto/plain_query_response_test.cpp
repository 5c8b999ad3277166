// The one-pass reader of a QueryResponse's common layout: which layouts it takes, and that on
// each of them, taken or not, QueryResponse::decode gives what the table's general reader gives.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "larkspan/proto/messages.h"
#include "larkspan/proto/plain_query_response.h"
#include "proto/metadata_bytes.h"
#include "proto/reply_bytes.h"

namespace larkspan::proto {
namespace {

using namespace testing;

// ---- A reply's records
std::string packed(std::initializer_list<float> values) {
  // Field 3 as a length-delimited record of fixed32 encodings, one per value.
  std::string contents;
  for (float value : values) contents += fixed32(value);
  return record(0x1a, contents);
}
// Key 0x1d is the same field 3 with a single 32-bit value, so packed and single records can be
// interleaved in one match.
std::string single(float value) {
  return "\x1d" + fixed32(value);
}
// Key 0x22 is field 4 of a match, holding the raw Struct contents.
std::string metadata(std::string_view struct_contents) {
  return record(0x22, struct_contents);
}
std::string namespace_(std::string_view text) {
  return record(0x1a, text);
}
// Two flat entries, a string and a number, which the cases treat as a plain metadata.
std::string genre_and_year() {
  return entry("genre", string_kind("drama")) + entry("year", number_kind(2020));
}

// Every field of the reply, floats by their bits and metadata by its bytes.
std::string shape(const QueryResponse& reply) {
  // Renders every field as text, so that a one-pass result and a DecodeResult from the general
  // reader compare as equal strings.
  std::string out = "ns=" + reply.namespace_ + " results=" + std::to_string(reply.results.size());
  for (const ScoredVector& m : reply.matches) {
    // Scores and values are printed by their bits so that, for example, -0.0 and 0.0, or two NaNs
    // with different bits, do not compare equal.
    out += " [id=" + m.id + " score=" + std::to_string(std::bit_cast<std::uint32_t>(m.score)) +
           " values=";
    for (float value : m.values) out += std::to_string(std::bit_cast<std::uint32_t>(value)) + ",";
    if (m.metadata) {
      out += " metadata=";
      for (unsigned char byte : m.metadata->bytes()) {
        char hex[4];
        // Two hex digits and the terminating NUL fit in four bytes.
        std::snprintf(hex, sizeof hex, "%02x", byte);
        out += hex;
      }
      // Whether the metadata is still in the plain form or was produced by merging is part of the
      // shape, so the readers must also agree on it.
      out += m.metadata->is_plain() ? " plain" : " merged";
    }
    if (m.sparse_values) out += " sparse";
    out += "]";
  }
  return out;
}

// Either the shape or the error text; a success never equals a failure.
std::string outcome(const DecodeResult<QueryResponse>& result) {
  return result.ok() ? shape(result.value()) : result.error().to_string();
}

// For each case, read_plain_query_response reports whether it takes the layout; when it does, its
// result must match the general reader's; and QueryResponse::decode must match the general reader
// in every case, taken or not, including errors.
TEST(PlainQueryResponseTest, AgreesWithTheGeneralReader) {
  struct Case {
    const char* name;
    std::string bytes;
    bool plain;  // whether the one-pass reader takes it
  };
  const std::string drama = metadata(genre_and_year());
  // Cases not taken include merged or null-holding metadata, unknown fields or groups, deprecated
  // results, sparse values, a key in two bytes ("\x92\x00" being field 2 padded with a
  // continuation byte), five bytes of packed floats, invalid UTF-8 and truncated records.
  const Case cases[] = {
      {"the common layout",
       match(id("v0") + score(0.5f) + drama) + match(id("v1") + score(0.25f) + drama) +
           namespace_("ns"),
       true},
      {"no bytes", "", true},
      {"an empty match", match(""), true},
      {"fields out of order", namespace_("ns") + match(drama + score(1) + id("a")), true},
      {"singular fields repeated keep the last",
       namespace_("x") + match(id("a") + score(1) + id("b") + score(2)) + namespace_("y"), true},
      {"values packed, single and mixed",
       match(single(1) + packed({2, 3}) + single(4) + packed({})) + match(packed({5})), true},
      {"an empty metadata record", match(id("a") + metadata("")), true},
      {"metadata in any plain form",
       match(metadata(entry("b", bool_kind(true)) + entry("a", list_kind(element(number_kind(1)))) +
                      entry("b", struct_kind(entry("k", string_kind("\xc3\xa9")))))),
       true},
      {"metadata too large to share one allocation",
       match(metadata(entry("k", string_kind(std::string(40000, 'x'))))) + match(id("a")) +
           match(metadata(entry("k", string_kind(std::string(40000, 'y'))))),
       true},
      {"long and non-ASCII texts", match(id("an id longer than sixteen bytes \xe2\x82\xac")), true},
      {"metadata given twice merges", match(metadata(entry("a", bool_kind(true))) + drama), false},
      {"metadata holding a null", match(metadata(entry("k", null_kind()))), false},
      {"metadata with unknown fields", match(metadata(k_true_among_unknown_fields())), false},
      {"an unknown field in a match", match(id("a") + "\x30\x01"), false},
      {"an unknown field in the reply", "\x20\x01" + match(id("a")), false},
      {"an unknown group in the reply", "\x23\x08\x01\x24" + match(id("a")), false},
      {"deprecated results", record(0x0a, match(id("a"))), false},
      {"sparse values", match(record(0x2a, record(0x0a, std::string("\x01\x02", 2)))), false},
      {"a key in two bytes", std::string("\x92\x00\x03", 3) + id("a"), false},
      {"a partial float in packed values",
       match(record(0x1a, std::string("\x00\x00\x80\x3f\x00", 5))), false},
      {"values of the wrong wire type", match("\x18\x01"), false},
      {"an id that is not UTF-8", match(id("\xff")), false},
      {"a namespace that is not UTF-8", namespace_("\xc3"), false},
      {"a truncated match", "\x12\x05\x0a\x01", false},
      {"a match past its record", "\x12\x02\x0a\x01\x61", false},
      {"a truncated score", match(std::string("\x15\x00\x00", 3)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    const std::span<const std::uint8_t> bytes(data, c.bytes.size());
    QueryResponse fast;
    // `fast` is compared only when the reader takes the layout.
    EXPECT_EQ(read_plain_query_response(bytes, fast), c.plain);
    const auto general = decode_table_message<QueryResponse>(Reader(bytes));
    if (c.plain) {
      EXPECT_EQ(shape(fast), outcome(general));
    }
    EXPECT_EQ(outcome(QueryResponse::decode(bytes)), outcome(general));
  }
}

// Around the depth where the budget runs out, taken exactly when the general reader takes it:
// dicts spend three levels each and lists two, so that together they reach every total.
TEST(PlainQueryResponseTest, SpendsTheBudgetAsTheGeneralReader) {
  // Keeps the largest depth the general reader accepts over every kind pattern.
  int deepest = -1;
  for (const char* kinds : {"d", "l", "dl", "ld"}) {
    for (int depth = 0; depth <= 60; ++depth) {
      SCOPED_TRACE(std::string(kinds) + " " + std::to_string(depth));
      // The nesting sits in the value of entry "k" inside a match's metadata, so the fixed levels
      // of the reply add to each depth's cost.
      const std::string bytes = match(metadata(entry("k", nested_kind(depth, kinds))));
      QueryResponse fast;
      const auto general = decode_table_message<QueryResponse>(Reader(as_bytes(bytes)));
      // The one-pass reader must take a reply exactly when the general reader decodes it, at every
      // depth on both sides of the budget.
      EXPECT_EQ(read_plain_query_response(as_bytes(bytes), fast), general.ok());
      EXPECT_EQ(outcome(QueryResponse::decode(as_bytes(bytes))), outcome(general));
      if (general.ok() && depth > deepest) deepest = depth;
    }
  }
  // The range reaches past the budget.
  EXPECT_LT(deepest, 60);
}

// The middle match has no metadata, so the metadata of the first and third matches should sit next
// to each other.
TEST(PlainQueryResponseTest, MetadataOutlivesTheReplyInOneAllocation) {
  std::string bytes = match(id("a") + metadata(genre_and_year())) + match(id("b")) +
                      match(id("c") + metadata(entry("k", bool_kind(false))));
  auto decoded = QueryResponse::decode(as_bytes(bytes));
  ASSERT_TRUE(decoded.ok());
  // The reply bytes are overwritten with zeros before the metadata is read, so equal bytes below
  // show that the metadata keeps its own storage.
  bytes.assign(bytes.size(), '\0');
  const auto& matches = decoded.value().matches;
  ASSERT_EQ(matches.size(), 3u);
  // The first match's metadata bytes equal the original Struct contents, without their record key
  // or length.
  EXPECT_EQ(matches[0].metadata->bytes(), genre_and_year());
  EXPECT_FALSE(matches[1].metadata);
  // The third match's metadata must still equal its original bytes after the overwrite.
  EXPECT_EQ(matches[2].metadata->bytes(), entry("k", bool_kind(false)));
  // Back to back in one allocation.
  EXPECT_EQ(matches[0].metadata->bytes().data() + matches[0].metadata->bytes().size(),
            matches[2].metadata->bytes().data());
}

}  // namespace
}  // namespace larkspan::proto
