// Every message decodes back to what was encoded.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

#include "larkspan/proto/messages.h"
#include "proto/bytes_util.h"

namespace larkspan::proto {
namespace {

// Builds a Vector with only its id set and every other field left at its default, which keeps the
// many map entries in the key-order test small.
Vector vector_with_id(std::string id) {
  Vector vector;
  vector.id = std::move(id);
  return vector;
}

// Metadata that covers the value kinds and their edge cases: a null, an empty Struct and an empty
// list, an empty string, negative zero, infinity, an empty key, a key with non-ASCII bytes and a
// default-built Value.
Struct sample_metadata() {
  Struct inner;
  inner.fields["deep"] = Value{ListValue{{Value{NullValue::kNullValue}, Value{Struct{}}}}};
  Struct metadata;
  metadata.fields["genre"] = Value{std::string("drama")};
  metadata.fields["year"] = Value{2019.0};
  metadata.fields["tags"] = Value{ListValue{{Value{true}, Value{std::string("")}, Value{-0.0}}}};
  metadata.fields["nested"] = Value{std::move(inner)};
  metadata.fields[""] = Value{std::numeric_limits<double>::infinity()};
  metadata.fields["caf\xc3\xa9"] = Value{};
  return metadata;
}

// Checks three things: encoded_len agrees with the bytes actually written, decoding gives back an
// equal message, and re-encoding the decoded message gives the same bytes.
template <class M>
void expect_round_trip(const M& message) {
  std::vector<std::uint8_t> bytes;
  message.encode(bytes);
  EXPECT_EQ(bytes.size(), message.encoded_len());
  auto decoded = M::decode(bytes);
  // ASSERT rather than EXPECT, since the lines below dereference the decoded result.
  ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
  EXPECT_TRUE(*decoded == message) << testing::to_hex(bytes);
  // Encoding is canonical: the decoded message encodes to the same bytes.
  std::vector<std::uint8_t> again;
  decoded->encode(again);
  // This byte comparison also catches a lost sign on -0.0, which float equality alone treats as
  // equal to 0.0.
  EXPECT_EQ(testing::to_hex(again), testing::to_hex(bytes));
}

TEST(RoundTripTest, Requests) {
  const Struct metadata = sample_metadata();
  // The indices 127 and 128 fall on either side of the one-byte varint limit, and 0xFFFFFFFF is
  // the largest uint32; the values include negative zero, a float near its maximum and the
  // smallest denormal.
  const SparseValues sparse{{0, 127, 128, 0xFFFFFFFFu}, {1.5f, -0.0f, 3e38f, 1e-45f}};
  expect_round_trip(UpsertRequest{});
  expect_round_trip(
      UpsertRequest{{Vector{"a", {1, 2}, metadata, sparse}, Vector{}, vector_with_id("b")}, "ns"});
  // An empty id among the ids, then a request with every field empty or false.
  expect_round_trip(DeleteRequest{{"a", "", "b"}, true, "ns", metadata});
  expect_round_trip(DeleteRequest{{}, false, "", Struct{}});
  expect_round_trip(FetchRequest{{"x", "y"}, "ns"});
  expect_round_trip(QueryRequest{"ns",
                                 10,
                                 metadata,
                                 true,
                                 true,
                                 {QueryVector{{1}, 3, "q", metadata, sparse}, QueryVector{}},
                                 {0.1f, 0.2f},
                                 "id",
                                 sparse});
  expect_round_trip(UpdateRequest{"id", {9}, metadata, "ns", SparseValues{}});
  expect_round_trip(DescribeIndexStatsRequest{metadata});
  expect_round_trip(DescribeIndexStatsRequest{});
}

TEST(RoundTripTest, Replies) {
  const Struct metadata = sample_metadata();
  // The largest uint32 count.
  expect_round_trip(UpsertResponse{0xFFFFFFFFu});
  FetchResponse fetch;
  // One entry with metadata but no sparse values, one with sparse values but no metadata, and a
  // default vector under the empty key.
  fetch.vectors["a"] = Vector{"a", {1}, metadata, std::nullopt};
  fetch.vectors["b"] = Vector{"b", {}, std::nullopt, SparseValues{{1}, {1}}};
  fetch.vectors[""] = Vector{};
  fetch.namespace_ = "ns";
  expect_round_trip(fetch);
  const ScoredVector match{"m", -0.0f, {1, 2}, metadata, SparseValues{}};
  expect_round_trip(QueryResponse{
      {SingleQueryResults{{match}, "x"}, SingleQueryResults{}}, {match, ScoredVector{}}, "ns"});
  DescribeIndexStatsResponse stats;
  stats.namespaces["a"] = NamespaceSummary{3};
  stats.namespaces[""] = NamespaceSummary{0};
  stats.dimension = 1536;
  stats.index_fullness = 0.25f;
  stats.total_vector_count = 3;
  expect_round_trip(stats);
  expect_round_trip(DeleteResponse{});
  expect_round_trip(UpdateResponse{});
}

TEST(RoundTripTest, WellKnownTypes) {
  expect_round_trip(sample_metadata());
  expect_round_trip(Value{sample_metadata()});
  expect_round_trip(ListValue{{Value{1.0}, Value{ListValue{}}, Value{}}});
}

// The same 50 keys are inserted in opposite orders, so the two maps may iterate differently; equal
// bytes show that encoding does not follow iteration order.
TEST(RoundTripTest, MapsEncodeInKeyOrderWhateverTheirHashOrder) {
  FetchResponse first;
  FetchResponse second;
  for (int i = 0; i < 50; ++i) first.vectors[std::to_string(i)] = vector_with_id(std::to_string(i));
  for (int i = 49; i >= 0; --i)
    second.vectors[std::to_string(i)] = vector_with_id(std::to_string(i));
  std::vector<std::uint8_t> a;
  std::vector<std::uint8_t> b;
  first.encode(a);
  second.encode(b);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace larkspan::proto
