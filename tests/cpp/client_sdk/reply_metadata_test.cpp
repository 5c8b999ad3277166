// Metadata of query matches and fetched vectors, from the bytes of a reply to the records: every
// form a Struct may arrive in, the metadata maps it gives, and the refusals with their keys.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

#include "client_sdk/nested_metadata.h"
#include "larkspan/client_sdk/utils/record_conversions.h"
#include "proto/metadata_bytes.h"
#include "small_stack.h"

namespace larkspan {
namespace {

using namespace proto::testing;

using Str = MetadataValue::StringVal;
using Num = MetadataValue::NumberVal;
using Bool = MetadataValue::BoolVal;
using List = MetadataValue::ListVal;
using Dict = MetadataValue::DictVal;

// A refusal: the top-level key and the text of the value found.
struct Refusal {
  // The top-level metadata key. It is named even when the bad value sits deeper, inside a list or
  // dict under that key, as the nested rows of Refusals show.
  std::string key;
  // Exact text of what was found: "None", "empty", or a path such as "empty value in a list value
  // in a dict", compared character for character.
  std::string found_type;
  bool operator==(const Refusal&) const = default;
};
// What a reply's metadata converts to: a map, a refusal, or another failure's text.
struct Outcome {
  // Holds exactly one of three outcomes. The defaulted operator== compares the alternative as well
  // as its contents, so a refusal never equals a failure that happens to carry the same text.
  std::variant<MetadataMap, Refusal, std::string> result;

  // These three constructors are implicit so a Case's expected field, and the early returns of
  // outcome_of, can be written as a bare map, refusal or failure text.
  Outcome(MetadataMap map) : result(std::move(map)) {}          // NOLINT: implicit
  Outcome(Refusal refusal) : result(std::move(refusal)) {}      // NOLINT: implicit
  Outcome(std::string failure) : result(std::move(failure)) {}  // NOLINT: implicit
  // Starts from the error's display text and replaces it with a structured Refusal only for
  // UnsupportedMetadataValueForKey. Every other SdkError therefore compares by its text alone.
  explicit Outcome(SdkError error) : result(error.to_string()) {
    if (const auto* refusal = error.get_if<SdkError::UnsupportedMetadataValueForKey>()) {
      result = Refusal{refusal->key, refusal->found_type};
    }
  }
  // Absent metadata becomes the failure text "no metadata", which PresenceAndRepeatedRecords
  // expects for a message without the field. Present metadata goes through the map constructor.
  explicit Outcome(std::optional<MetadataMap> metadata)
      : result(metadata ? Outcome(std::move(*metadata)).result : std::string("no metadata")) {}
  // Reads the record's encoded metadata into a map with read_metadata, then delegates to the
  // optional-map constructor, so absent metadata also ends as "no metadata".
  explicit Outcome(const std::optional<EncodedMetadata>& metadata)
      : Outcome(metadata ? std::optional(conversions::read_metadata(*metadata)) : std::nullopt) {}
  bool operator==(const Outcome&) const = default;

  // gtest finds this friend by argument-dependent lookup and uses it to show Outcomes in failed
  // EXPECT_EQs. There is one branch per alternative of result.
  friend void PrintTo(const Outcome& outcome, std::ostream* out) {
    if (const auto* refusal = std::get_if<Refusal>(&outcome.result)) {
      *out << "refused " << refusal->key << ": " << refusal->found_type;
    } else if (const auto* other = std::get_if<std::string>(&outcome.result)) {
      *out << "failed: " << *other;
    } else {
      // The map's encoding, which shows every key and the bits of every value.
      std::string bytes;
      // Re-encodes the map with the same writer match_with uses, so a failing map can be compared
      // byte for byte with the input.
      proto::encode_fields(bytes, [&](proto::FieldSink& sink) {
        conversions::write_metadata_fields(sink, std::get<MetadataMap>(outcome.result));
      });
      *out << "metadata encoded as " << ::testing::PrintToString(bytes);
    }
  }
};

// The metadata of the message `bytes`, decoded as `Message` and converted by `convert` into a
// record.
template <class Message, class Convert>
Outcome outcome_of(const std::string& bytes, Convert convert) {
  // A message that does not decode ends here as its error's display text, a string Outcome that
  // can never equal a Refusal.
  auto decoded = Message::decode(proto::as_bytes(bytes));
  if (!decoded.ok()) return decoded.error().to_string();
  // convert takes the decoded message by value. It is either query_result_of or
  // proto_vector_to_vector.
  auto result = convert(std::move(decoded).value());
  // A conversion error goes through the explicit SdkError constructor, which is where an
  // unsupported value for a key becomes a Refusal.
  if (!result.ok()) return Outcome(std::move(result).error());
  // On success only the record's metadata is compared. The id and other converted fields play no
  // part.
  return Outcome(std::move(result.value().metadata));
}

// A match as a query converts it.
SdkResult<QueryResult> query_result_of(proto::ScoredVector match) {
  // Filled in place by take_query_result, then returned as the result.
  QueryResult out;
  LARKSPAN_TRY(conversions::take_query_result(match, out));
  return out;
}

// A match converted as a query converts it, a vector as a fetch does.
Outcome query_outcome(const std::string& match) {
  // Decodes the bytes as a ScoredVector and converts them the way a query reply's match is
  // converted.
  return outcome_of<proto::ScoredVector>(match, query_result_of);
}
Outcome fetch_outcome(const std::string& vector) {
  // Same path for a fetched vector, with its own message type and conversion.
  return outcome_of<proto::Vector>(vector, conversions::proto_vector_to_vector);
}

// One table row. The same Struct contents are expected to give one Outcome both as a match and as
// a fetched vector.
struct Case {
  const char* name;
  std::string contents;  // of the metadata Struct
  Outcome expected;
};

// Wraps the contents under the match's metadata tag and under the vector's. Both paths must give
// the same Outcome, so any difference between query and fetch conversion fails here. SCOPED_TRACE
// names the row in any failure.
void check_both(const Case& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(query_outcome(record(0x22, c.contents)), c.expected);
  EXPECT_EQ(fetch_outcome(record(0x1a, c.contents)), c.expected);
}

// The encoding of `metadata` as the metadata field of a match.
std::string match_with(const MetadataMap& metadata) {
  std::string contents;
  proto::encode_fields(contents, [&](proto::FieldSink& sink) {
    conversions::write_metadata_fields(sink, metadata);
  });
  std::string match;
  proto::encode_fields(match, [&](proto::FieldSink& sink) {
    sink.bytes_field(proto::ScoredVector::kMetadata, contents);
  });
  return match;
}

// The keys of every case are written out of byte order. The expected maps list them by byte: the
// empty key first, "a" before "b", and the non-ASCII key last, because its first byte is above
// every ASCII byte.
TEST(ReplyMetadataTest, PlainMetadata) {
  const std::string long_text(300, 'x');
  const Case cases[] = {
      {"the common form", entry("genre", string_kind("drama")) + entry("year", number_kind(2020)),
       MetadataMap{{"genre", Str{"drama"}}, {"year", Num{2020}}}},
      {"keys come out in byte order",
       entry("\xc3\xa9", bool_kind(true)) + entry("b", bool_kind(false)) +
           entry("a", number_kind(-0.5)) + entry("", string_kind("")),
       MetadataMap{{"", Str{""}}, {"a", Num{-0.5}}, {"b", Bool{false}}, {"\xc3\xa9", Bool{true}}}},
      {"no entries", "", MetadataMap{}},
      {"lists and dicts nest",
       entry("l", list_kind(element(number_kind(1)) + element(string_kind("a")) +
                            element(struct_kind(entry("z", list_kind("")))) +
                            element(list_kind(element(bool_kind(true)))))) +
           entry("d", struct_kind(entry("y", struct_kind("")) + entry("x", bool_kind(true)))),
       MetadataMap{{"d", Dict{{{"x", Bool{true}}, {"y", Dict{}}}}},
                   {"l", List{{Num{1}, Str{"a"}, Dict{{{"z", List{}}}}, List{{Bool{true}}}}}}}},
  };
  // Empty struct and list kinds, as in the last row, become an empty Dict and an empty List. A
  // Value with no kind at all is refused instead (see Refusals).
  for (const auto& c : cases) check_both(c);
}

TEST(ReplyMetadataTest, LongStringsAndKeys) {
  // Lengths beyond one byte of varint: written by the encoder.
  const std::string key(200, 'k');
  // A length of 200 needs a two-byte varint (over 127), and 70000 needs a three-byte one (over
  // 16383). Both multi-byte length paths are therefore read.
  const std::string text(70000, 't');
  // The long text appears both as a top-level value and inside a list, so long lengths are also
  // read inside nested records.
  MetadataMap metadata{{key, Str{text}}, {"n", List{{Str{text}, Num{1}}}}};
  const std::string match = match_with(metadata);
  // The expected Outcome is the very map that was encoded, so writing and reading back must lose
  // nothing.
  EXPECT_EQ(query_outcome(match), Outcome(metadata));
}

TEST(ReplyMetadataTest, NumbersKeepTheirBits) {
  // Built from raw bits so the exact pattern can be checked after conversion.
  const double nan = std::bit_cast<double>(std::uint64_t{0x7ff8000000000123});
  auto converted =
      query_outcome(record(0x22, entry("nan", number_kind(nan)) + entry("neg", number_kind(-0.0)) +
                                     entry("inf", number_kind(-INFINITY))));
  // Stops the test if the conversion refused or failed, before std::get would be reached.
  ASSERT_TRUE(std::holds_alternative<MetadataMap>(converted.result));
  const auto& map = std::get<MetadataMap>(converted.result);
  // Compares raw patterns because == on doubles never holds for a NaN and treats -0.0 as equal to
  // 0.0.
  auto bits = [&](const char* key) {
    return std::bit_cast<std::uint64_t>(map.at(key).get_if<Num>()->value);
  };
  EXPECT_EQ(bits("nan"), 0x7ff8000000000123u);
  // -0.0 is the sign bit alone. A value that came back as 0.0 would pass a comparison by value but
  // fail here.
  EXPECT_EQ(bits("neg"), 0x8000000000000000u);
  EXPECT_EQ(bits("inf"), 0xfff0000000000000u);
}

TEST(ReplyMetadataTest, FormsThatDecodersMerge) {
  // The expected maps follow protobuf's merge rules. A map key seen twice keeps its last entry
  // whole. A message field read twice is merged. Repeated fields append. A later kind of one Value
  // replaces an earlier kind. A null therefore matters only when it is what is left after merging.
  const Case cases[] = {
      {"a repeated key keeps the last value",
       entry("a", number_kind(1)) + entry("b", bool_kind(true)) + entry("a", string_kind("x")),
       MetadataMap{{"a", Str{"x"}}, {"b", Bool{true}}}},
      {"a null replaced by a later entry is no refusal",
       entry("a", null_kind()) + entry("a", number_kind(1)), MetadataMap{{"a", Num{1}}}},
      {"a value replaced by a later null is refused",
       entry("a", number_kind(1)) + entry("a", null_kind()), Refusal{"a", "None"}},
      {"an entry without key has the empty key", record(0x0a, record(0x12, bool_kind(true))),
       MetadataMap{{"", Bool{true}}}},
      {"an entry's key read twice keeps the last",
       record(0x0a, record(0x0a, "a") + record(0x0a, "b") + record(0x12, bool_kind(false))),
       MetadataMap{{"b", Bool{false}}}},
      {"an entry whose value comes before its key",
       record(0x0a, record(0x12, string_kind("v")) + record(0x0a, "k")),
       MetadataMap{{"k", Str{"v"}}}},
      {"an entry's value read twice merges its kinds",
       record(0x0a, record(0x0a, "k") + record(0x12, list_kind(element(number_kind(1)))) +
                        record(0x12, list_kind(element(string_kind("x"))))),
       MetadataMap{{"k", List{{Num{1}, Str{"x"}}}}}},
      {"a null kind replaced by a later kind is no refusal",
       entry("k", null_kind() + string_kind("s")), MetadataMap{{"k", Str{"s"}}}},
      {"a kind replaced by a later null is refused", entry("k", string_kind("s") + null_kind()),
       Refusal{"k", "None"}},
      {"strings read twice keep the last", entry("k", string_kind("a") + string_kind("b")),
       MetadataMap{{"k", Str{"b"}}}},
      {"struct kinds merge, a repeated key keeping its last value",
       entry("k", struct_kind(entry("a", bool_kind(true)) + entry("c", null_kind())) +
                      struct_kind(entry("b", bool_kind(false)) + entry("a", number_kind(2)) +
                                  entry("c", string_kind("c")))),
       MetadataMap{{"k", Dict{{{"a", Num{2}}, {"b", Bool{false}}, {"c", Str{"c"}}}}}}},
      {"list kinds append", entry("k", list_kind(element(number_kind(1))) + list_kind("")),
       MetadataMap{{"k", List{{Num{1}}}}}},
      {"a list replaced by a string",
       entry("k", list_kind(element(null_kind())) + string_kind("s")),
       MetadataMap{{"k", Str{"s"}}}},
      {"unknown fields are skipped at every level", k_true_among_unknown_fields(),
       MetadataMap{{"k", List{{Bool{true}}}}}},
  };
  // A null is refused only when nothing later replaces it. The check runs on the merged Struct,
  // not on each record as it is read.
  for (const auto& c : cases) check_both(c);
}

TEST(ReplyMetadataTest, Refusals) {
  // found_type names the innermost bad value first, then each enclosing container outward. An
  // empty Value, or one holding only unknown fields, gives "empty"; a null of any number gives
  // "None".
  const Case cases[] = {
      {"null", entry("k", null_kind()), Refusal{"k", "None"}},
      {"null of another number", entry("k", null_kind(7)), Refusal{"k", "None"}},
      {"no kind", entry("k", ""), Refusal{"k", "empty"}},
      {"only unknown fields", entry("k", "\x38\x01"), Refusal{"k", "empty"}},
      {"an entry without value", record(0x0a, record(0x0a, "k")), Refusal{"k", "empty"}},
      {"inside a list", entry("k", list_kind(element(bool_kind(true)) + element(""))),
       Refusal{"k", "empty value in a list"}},
      {"inside a dict", entry("k", struct_kind(entry("x", null_kind()))),
       Refusal{"k", "None value in a dict"}},
      {"inside a list in a dict",
       entry("k", struct_kind(entry("x", list_kind(element(null_kind()))))),
       Refusal{"k", "None value in a list value in a dict"}},
      {"inside a dict in a list",
       entry("k", list_kind(element(struct_kind(entry("x", "\x38\x01"))))),
       Refusal{"k", "empty value in a dict value in a list"}},
      {"the first bad key in key order, not in wire order",
       entry("b", null_kind()) + entry("c", bool_kind(true)) + entry("a", ""),
       Refusal{"a", "empty"}},
      {"the first bad entry of a nested dict in key order",
       entry("k", struct_kind(entry("y", null_kind()) + entry("x", list_kind(element(""))))),
       Refusal{"k", "empty value in a list value in a dict"}},
      {"the first bad element of a list in order",
       entry("k", list_kind(element(list_kind(element(""))) + element(null_kind()))),
       Refusal{"k", "empty value in a list value in a list"}},
  };
  // When several values are bad, only one is reported: the first in key order for dicts and in
  // element order for lists, as the last three rows check.
  for (const auto& c : cases) check_both(c);
}

TEST(ReplyMetadataTest, PresenceAndRepeatedRecords) {
  // No bytes at all decode to a message without metadata, which gives the "no metadata" text
  // rather than an empty map.
  EXPECT_EQ(query_outcome(""), std::string("no metadata"));
  EXPECT_EQ(fetch_outcome(""), std::string("no metadata"));
  // A metadata field that is present but empty gives an empty map, distinct from absent metadata.
  EXPECT_EQ(query_outcome(record(0x22, "")), Outcome(MetadataMap{}));
  // The metadata field twice: one Struct of both, a repeated key keeping its last value.
  const std::string twice = record(0x22, entry("a", null_kind()) + entry("b", bool_kind(true))) +
                            record(0x0a, "id") + record(0x22, entry("a", string_kind("x")));
  // The null at "a" from the first record is replaced by the string from the third, so nothing is
  // refused. The id record between them does not stop the two metadata records from merging.
  EXPECT_EQ(query_outcome(twice), Outcome(MetadataMap{{"a", Str{"x"}}, {"b", Bool{true}}}));
  // A map entry replaces rather than merges, so "b" ends as the empty Value from the second
  // record, not true. "b" also sorts before "c", so it is the one refused.
  const std::string refused = record(0x22, entry("b", bool_kind(true))) +
                              record(0x22, entry("b", "") + entry("c", null_kind()));
  EXPECT_EQ(query_outcome(refused), Outcome(Refusal{"b", "empty"}));
}

TEST(ReplyMetadataTest, DeepDictsConvert) {
  // 33 levels, the most a query reply's budget allows (see the proto nesting tests).
  MetadataMap expected{{"leaf", Num{1}}};
  // Wraps the leaf map 32 more times, for 33 maps in all: the top one and 32 nested Dicts.
  for (int level = 1; level < 33; ++level) {
    expected = MetadataMap{{"k", Dict{std::move(expected)}}};
  }
  std::string reply;
  proto::encode_fields(reply, [&](proto::FieldSink& sink) {
    // The match is embedded in a whole QueryResponse, so decoding starts at the reply's top level
    // rather than at the match.
    sink.bytes_field(proto::QueryResponse::kMatches, match_with(expected));
  });
  auto decoded = proto::QueryResponse::decode(proto::as_bytes(reply));
  ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
  // Takes the only match. It is moved because query_result_of takes it by value.
  auto result = query_result_of(std::move(decoded->matches[0]));
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  ASSERT_TRUE(result->metadata.has_value());
  // Compared as a map, outside Outcome, so a failure here shows a map rather than an encoding.
  EXPECT_EQ(conversions::read_metadata(*result->metadata), expected);
}

TEST(ReplyMetadataTest, TheDeepestMetadataOfARecordConvertsOnASmallStack) {
  // As deep as a match's and a fetched vector's budget allow (see the proto nesting tests), in
  // the plain form and in one the general reader takes (an unknown field).
  const struct {
    std::string_view kinds;
    // Depth used for a match, with in_vector the depth for a fetched vector. The two differ by one
    // for "l" and "d" and are equal for "ld".
    int in_match;
    int in_vector;
  } cases[] = {{"l", 48, 47}, {"d", 32, 31}, {"ld", 38, 38}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kinds);
    const auto expected = [&](int depth) {
      return Outcome(MetadataMap{{"a", testing::nested_metadata(depth, c.kinds)}});
    };
    // The same depth builds both the encoded value and the expected map, so each check compares a
    // decode of depth n with a map of depth n.
    const auto contents = [&](int depth) { return entry("a", nested_kind(depth, c.kinds)); };
    // All three conversions run inside the callback given to expect_fits_in_small_stack.
    testing::expect_fits_in_small_stack([&] {
      EXPECT_EQ(query_outcome(record(0x22, contents(c.in_match))), expected(c.in_match));
      // Two bytes appended after the metadata record. The expected map is unchanged because the
      // unknown field is skipped.
      EXPECT_EQ(query_outcome(record(0x22, contents(c.in_match) + "\x10\x01")),
                expected(c.in_match));
      EXPECT_EQ(fetch_outcome(record(0x1a, contents(c.in_vector))), expected(c.in_vector));
    });
  }
}

}  // namespace
}  // namespace larkspan
