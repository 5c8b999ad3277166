// Fixed bytes of the request encoders: field order, omitted defaults, packed and nested fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "larkspan/proto/messages.h"
#include "proto/bytes_util.h"

namespace larkspan::proto {
namespace {

using testing::encoded_hex;

// These helpers wrap a double or a string into the matching Value kind; they are used for Struct
// entries and lists.
Value number(double value) {
  return Value{value};
}
Value text(std::string value) {
  return Value{std::move(value)};
}

TEST(EncodeTest, QueryRequestOmitsDefaults) {
  QueryRequest request;
  // Only fields with non-default values are written. top_k 10 alone gives key 10, which is field 2
  // as a varint, followed by the value 0a.
  EXPECT_EQ(encoded_hex(request), "");
  request.top_k = 10;
  EXPECT_EQ(encoded_hex(request), "10 0a");
  request.namespace_ = "ns";
  request.id = "v1";
  request.include_values = true;
  // Fields in number order whatever the order of assignment: 1, 2, 4, 8.
  EXPECT_EQ(encoded_hex(request), "0a 02 6e 73 10 0a 20 01 42 02 76 31");
}

TEST(EncodeTest, QueryRequestEveryField) {
  QueryRequest request;
  request.namespace_ = "n";
  // 300 as a varint is ac 02: its low seven bits 0x2c with the continuation bit set, then 2.
  request.top_k = 300;
  request.filter = Struct{};
  request.include_values = true;
  request.include_metadata = true;
  request.queries.push_back(QueryVector{});
  request.vector = {1.0f};
  request.id = "i";
  request.sparse_vector = SparseValues{{1, 200}, {0.5f, -2.0f}};
  // Submessages set to empty values still appear as zero-length records. The sparse record is 15
  // bytes: 5 for the indices, including 200 as c8 01, and 10 for the two floats.
  EXPECT_EQ(encoded_hex(request),
            "0a 01 6e"                          // namespace
            " 10 ac 02"                         // top_k 300
            " 1a 00"                            // empty filter
            " 20 01 28 01"                      // include_values, include_metadata
            " 32 00"                            // an empty QueryVector is still one record
            " 3a 04 00 00 80 3f"                // vector, packed
            " 42 01 69"                         // id
            " 4a 0f 0a 03 01 c8 01"             // sparse: indices packed as varints
            " 12 08 00 00 00 3f 00 00 00 c0");  // values packed
}

TEST(EncodeTest, QueryRequestValuesFromAFiller) {
  // The filler's floats go where `vector` would, in its place; an empty filler writes none.
  QueryRequest request;
  request.top_k = 1;
  request.vector = {9.0f};
  request.id = "i";
  // These bytes are 1.0 then -2.0 as little-endian floats.
  const std::uint8_t one_and_minus_two[] = {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0xc0};
  const auto write = [&](std::uint8_t* out) {
    std::memcpy(out, one_and_minus_two, sizeof one_and_minus_two);
  };
  // Run over the copy in place: 1.0 becomes 0.5.
  const auto halve_first = [](std::uint8_t* copy) { copy[2] = 0x00; };
  const FloatsFiller written{2, write};
  // Given source bytes, the filler copies them and then runs the writer over the copy, which turns
  // 00 00 80 3f into 00 00 00 3f, that is 0.5.
  const FloatsFiller corrected{2, halve_first, one_and_minus_two};
  const FloatsFiller empty{0, write};
  const struct {
    const FloatsFiller* filler;
    const char* hex;
  } cases[] = {
      {&written, "10 01 3a 08 00 00 80 3f 00 00 00 c0 42 01 69"},
      {&corrected, "10 01 3a 08 00 00 00 3f 00 00 00 c0 42 01 69"},
      {&empty, "10 01 42 01 69"},
      {nullptr, "10 01 3a 04 00 00 10 41 42 01 69"},
  };
  // Each filler writes count × 4 bytes in place of vector, and the record length 08 is two floats.
  // A count of 0 writes no field at all, and a null filler falls back to vector, whose 9.0 is 00
  // 00 10 41.
  for (const auto& c : cases) {
    request.vector_filler = c.filler;
    EXPECT_EQ(encoded_hex(request), c.hex);
  }
}

TEST(EncodeTest, FilterPresentWhenEmptyAbsentWhenMissing) {
  // A filter holding an empty Struct is written as a zero-length record, and a reset one is left
  // out. The filter's field number differs per request: 4 here, 1 in the stats request, 3 in the
  // query.
  DeleteRequest del;
  del.filter = Struct{};
  EXPECT_EQ(encoded_hex(del), "22 00");
  del.filter.reset();
  del.delete_all = true;
  EXPECT_EQ(encoded_hex(del), "10 01");

  DescribeIndexStatsRequest stats;
  EXPECT_EQ(encoded_hex(stats), "");
  stats.filter = Struct{};
  EXPECT_EQ(encoded_hex(stats), "0a 00");

  QueryRequest query;
  query.filter = Struct{};
  EXPECT_EQ(encoded_hex(query), "1a 00");
}

TEST(EncodeTest, RepeatedStringsKeepEmptyElementsInOrder) {
  // Repeated strings write one record per element in vector order, with duplicates kept and empty
  // ones written as zero-length records.
  FetchRequest fetch;
  fetch.ids = {"a", "", "a"};
  EXPECT_EQ(encoded_hex(fetch), "0a 01 61 0a 00 0a 01 61");
  DeleteRequest del;
  del.ids = {"", "b"};
  del.namespace_ = "x";
  EXPECT_EQ(encoded_hex(del), "0a 00 0a 01 62 1a 01 78");
}

TEST(EncodeTest, UpsertVectorWithIdOnly) {
  UpsertRequest request;
  request.vectors.push_back(Vector{"a", {}, std::nullopt, std::nullopt});
  EXPECT_EQ(encoded_hex(request), "0a 03 0a 01 61");
  // A default Vector still adds one empty record to the repeated field.
  request.vectors.push_back(Vector{});
  request.namespace_ = "ns";
  EXPECT_EQ(encoded_hex(request), "0a 03 0a 01 61 0a 00 12 02 6e 73");
}

TEST(EncodeTest, VectorWithEmptyMetadataAndEmptySparseValues) {
  Vector vector{"", {2.0f}, Struct{}, SparseValues{}};
  // The empty id is left out, while metadata and sparse values that are present but empty are
  // written as 1a 00 and 22 00.
  EXPECT_EQ(encoded_hex(vector), "12 04 00 00 00 40 1a 00 22 00");
}

TEST(EncodeTest, UpdateRequestFieldNumbers) {
  UpdateRequest request;
  request.id = "i";
  request.values = {0.0f};
  request.set_metadata = Struct{};
  request.namespace_ = "n";
  // Sparse values with one index and no floats write only the packed indices.
  request.sparse_values = SparseValues{{7}, {}};
  EXPECT_EQ(encoded_hex(request), "0a 01 69 12 04 00 00 00 00 1a 00 22 01 6e 2a 03 0a 01 07");
}

TEST(EncodeTest, StructKindsAndKeyOrder) {
  Struct metadata;
  metadata.fields["c"] = Value{true};
  metadata.fields["a"] = number(1.0);
  metadata.fields["b"] = Value{ListValue{{Value{false}, text("x")}}};
  metadata.fields["d"] = Value{NullValue::kNullValue};
  metadata.fields["e"] = Value{Struct{}};
  // Entries are written sorted by key, whatever the insertion order. Each entry is a map record
  // with key 0a and value 12, and the value's kind chooses its field: 1 null, 2 number, 3 string,
  // 4 bool, 5 struct, 6 list.
  EXPECT_EQ(encoded_hex(metadata),
            // a: number 1.0
            "0a 0e 0a 01 61 12 09 11 00 00 00 00 00 00 f0 3f"
            // b: list [false, "x"]
            " 0a 10 0a 01 62 12 0b 32 09 0a 02 20 00 0a 03 1a 01 78"
            // c: true
            " 0a 07 0a 01 63 12 02 20 01"
            // d: null
            " 0a 07 0a 01 64 12 02 08 00"
            // e: empty struct
            " 0a 07 0a 01 65 12 02 2a 00");
}

TEST(EncodeTest, ValueMembersAreWrittenEvenWhenDefault) {
  // Inside a Value, the set kind is always written, even as zero, empty or false, because the
  // field itself tells which kind is held; only an unset Value writes nothing.
  EXPECT_EQ(encoded_hex(number(0.0)), "11 00 00 00 00 00 00 00 00");
  EXPECT_EQ(encoded_hex(text("")), "1a 00");
  EXPECT_EQ(encoded_hex(Value{false}), "20 00");
  EXPECT_EQ(encoded_hex(Value{}), "");
  // A negative enum is written as a ten-byte sign-extended varint.
  EXPECT_EQ(encoded_hex(Value{static_cast<NullValue>(-1)}), "08 ff ff ff ff ff ff ff ff ff 01");
  EXPECT_EQ(encoded_hex(number(std::numeric_limits<double>::infinity())),
            "11 00 00 00 00 00 00 f0 7f");
  // An empty key and an empty value are written as the standard encoders write them.
  Struct empty_key;
  empty_key.fields[""] = Value{};
  EXPECT_EQ(encoded_hex(empty_key), "0a 04 0a 00 12 00");
}

TEST(EncodeTest, LongLengthPrefixes) {
  // 200 floats: an 800-byte packed record inside a 804-byte vector record.
  UpsertRequest request;
  request.vectors.push_back(Vector{"", std::vector<float>(200, 0.0f), std::nullopt, std::nullopt});
  std::vector<std::uint8_t> out;
  request.encode(out);
  // Each record adds a key byte and a two-byte length. The inner 800 is a0 06, and the vector
  // record holds 3 + 800 = 803 bytes, so its length is a3 06.
  ASSERT_EQ(out.size(), 3 + 3 + 800u);
  EXPECT_EQ(testing::to_hex({out.begin(), out.begin() + 6}), "0a a3 06 12 a0 06");
  // encoded_len predicts the exact byte count that encode writes.
  EXPECT_EQ(request.encoded_len(), out.size());
}

TEST(EncodeTest, EncodeAppendsToTheBuffer) {
  std::vector<std::uint8_t> out = {0, 0, 0, 0, 0};  // room for a frame header
  // encode appends after the bytes already in the buffer and does not clear it.
  FetchRequest{{"a"}, ""}.encode(out);
  EXPECT_EQ(testing::to_hex(out), "00 00 00 00 00 0a 01 61");
}

TEST(EncodeTest, UpsertFromRecordsMatchesTheMessage) {
  struct Record {
    std::string id;
    std::vector<float> values;
    std::vector<std::pair<std::string, double>> metadata;
    bool has_metadata;
    std::vector<std::uint32_t> indices;
    std::vector<float> sparse_values;
    bool has_sparse;
  };
  const std::vector<Record> records = {
      {"a", {1, 2, 3}, {{"k", 1.5}, {"m", -2}}, true, {4, 9}, {0.25f, 0.5f}, true},
      {"", {}, {}, true, {}, {}, true},
      {"c", std::vector<float>(100, 7.0f), {}, false, {}, {}, false},
  };

  // Both outputs start with the same byte, so the comparison also checks that each encoder appends
  // after existing contents.
  std::string from_records = "\xEE";
  encode_upsert_request(
      from_records, records.size(),
      [&](std::size_t i, FieldSink& sink) {
        const Record& record = records[i];
        auto metadata = [&](FieldSink& inner) {
          for (const auto& [key, value] : record.metadata) {
            begin_struct_entry(inner, key);
            write_number_value(inner, value);
            end_struct_entry(inner);
          }
        };
        const SparseView sparse{record.indices, record.sparse_values};
        // An empty FieldWriter leaves the metadata field out, while a writer with no entries still
        // writes an empty metadata record, as for the second record. A null sparse pointer leaves
        // the sparse values out.
        write_vector_fields(sink, record.id, record.values,
                            record.has_metadata ? FieldWriter(metadata) : FieldWriter(),
                            record.has_sparse ? &sparse : nullptr);
      },
      "ns");

  UpsertRequest message;
  message.namespace_ = "ns";
  for (const Record& record : records) {
    Vector vector{record.id, record.values, std::nullopt, std::nullopt};
    if (record.has_metadata) {
      vector.metadata.emplace();
      for (const auto& [key, value] : record.metadata) vector.metadata->fields[key] = Value{value};
    }
    if (record.has_sparse)
      vector.sparse_values = SparseValues{record.indices, record.sparse_values};
    message.vectors.push_back(std::move(vector));
  }
  std::string from_message = "\xEE";
  encode_message(message, from_message);
  const auto hex = [](const std::string& bytes) {
    return testing::to_hex(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  };
  EXPECT_EQ(hex(from_records), hex(from_message));
}

// encoded_len must match the written size with nested filters, query vectors and empty sparse
// values.
TEST(EncodeTest, EncodedLenMatchesEncodingForEveryRequest) {
  Struct filter;
  filter.fields["genre"] = Value{ListValue{{text("drama"), number(2)}}};
  QueryRequest query{"n",    3,     filter,
                     true,   false, {QueryVector{{1}, 2, "q", filter, SparseValues{}}},
                     {1, 2}, "i",   SparseValues{{1}, {2}}};
  EXPECT_EQ(query.encoded_len(), [&] {
    std::vector<std::uint8_t> out;
    query.encode(out);
    return out.size();
  }());
  UpdateRequest update{"i", {1}, filter, "n", std::nullopt};
  std::vector<std::uint8_t> out;
  update.encode(out);
  EXPECT_EQ(update.encoded_len(), out.size());
}

// Entries put straight as bytes are those the sink writes entry by entry, for lengths of one,
// two and three bytes.
TEST(EncodeTest, PlainEntriesMatchTheSinksEntries) {
  // A 200-byte key and a 20000-byte text make the length prefixes two and three varint bytes long.
  const std::string long_key(200, 'k');
  const std::string long_text(20000, 'v');
  const std::vector<PlainEntry> entries = {
      {"", PlainEntry::Kind::kString, "", 0},
      {"genre", PlainEntry::Kind::kString, "drama", 0},
      {long_key, PlainEntry::Kind::kString, long_text, 0},
      {"year", PlainEntry::Kind::kNumber, {}, 2020},
      {"neg", PlainEntry::Kind::kNumber, {}, -0.0},
      {"t", PlainEntry::Kind::kBool, {}, 1},
      {long_key, PlainEntry::Kind::kBool, {}, 0},
  };
  for (const PlainEntry& entry : entries) {
    std::string expected;
    encode_fields(expected, [&](FieldSink& sink) {
      begin_struct_entry(sink, entry.key);
      if (entry.kind == PlainEntry::Kind::kString) write_string_value(sink, entry.text);
      if (entry.kind == PlainEntry::Kind::kNumber) write_number_value(sink, entry.number);
      // Bool entries carry their flag in the number field, where nonzero means true.
      if (entry.kind == PlainEntry::Kind::kBool) write_bool_value(sink, entry.number != 0);
      end_struct_entry(sink);
    });
    // plain_entry_size gives the exact byte count. put_plain_entry writes there and returns its
    // end pointer, which must land exactly at the end of the buffer.
    std::string put(plain_entry_size(entry), '\0');
    auto* start = reinterpret_cast<std::uint8_t*>(put.data());
    EXPECT_EQ(put_plain_entry(start, entry), start + put.size());
    EXPECT_EQ(put, expected) << entry.key.substr(0, 10);
  }
}

}  // namespace
}  // namespace larkspan::proto
