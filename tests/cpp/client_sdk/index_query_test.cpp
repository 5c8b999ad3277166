// index::Index::query and query_by_id against the gRPC fake: the request fields each sends, the
// matches turned into records in reply order, conversion failures and statuses.
#include <gtest/gtest.h>

#include <cstring>

#include "client_sdk/index_fixture.h"
#include "larkspan/client_sdk/utils/record_conversions.h"
#include "proto/metadata_bytes.h"

namespace larkspan::testing {
namespace {

MetadataMap genre_filter() {
  // The filter is {"genre": {"$eq": "x"}}, with the operator as a nested dictionary.
  return MetadataMap{{"genre", MetadataValue::DictVal{{{"$eq", MetadataValue::StringVal{"x"}}}}}};
}

TEST_F(IndexTest, QuerySendsWhatItIsGiven) {
  auto index = open_index();
  reply_with(proto::QueryResponse{});
  // The arguments are namespace, dense values, sparse values, top_k, filter, include_values and
  // include_metadata.
  ASSERT_TRUE(run(index.query("ns", std::vector<float>{0.5f, -1.0f},
                              SparseValues{{4, 2}, {1.0f, 2.0f}}, 7, genre_filter(), true, false))
                  .ok());
  proto::QueryRequest expected;
  expected.namespace_ = "ns";
  expected.top_k = 7;
  // The filter is converted with the same function the client uses, so the comparison checks
  // placement, not conversion.
  expected.filter = conversions::metadata_to_struct(genre_filter());
  expected.include_values = true;
  expected.vector = {0.5f, -1.0f};
  expected.sparse_vector = proto::SparseValues{{4, 2}, {1.0f, 2.0f}};
  // The request is compared after decoding, so this test does not fix the field order on the wire.
  EXPECT_EQ(last_request_as<proto::QueryRequest>("/VectorService/Query"), expected);
}

TEST_F(IndexTest, QueryValuesWrittenInPlaceSendTheSame) {
  auto index = open_index();
  reply_with(proto::QueryResponse{});
  ASSERT_TRUE(run(index.query("ns", std::vector<float>{0.5f, -1.0f}, std::nullopt, 7, std::nullopt,
                              false, true))
                  .ok());
  // The bytes sent for the vector<float> form are the reference.
  const std::string expected = last_request("/VectorService/Query");
  // 0.5 and -1.0 as little-endian float32 bytes.
  const std::uint8_t bytes[] = {0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x80, 0xbf};
  // write copies the eight bytes into the space the request gives it.
  const auto write = [&](std::uint8_t* out) { std::memcpy(out, bytes, sizeof bytes); };
  // keep writes nothing, so its request matches only if the bytes passed as the third argument are
  // the ones sent.
  const auto keep = [](std::uint8_t*) {};
  for (const proto::FloatsFiller& values :
       {proto::FloatsFiller{2, write}, proto::FloatsFiller{2, keep, bytes}}) {
    ASSERT_TRUE(run(index.query("ns", values, std::nullopt, 7, std::nullopt, false, true)).ok());
    EXPECT_EQ(last_request("/VectorService/Query"), expected);
  }
}

TEST_F(IndexTest, QueryFormsOnTheWire) {
  struct Case {
    const char* name;
    // Each case wraps a different query call in a lambda, so one loop can run them all against a
    // single index.
    std::function<asio::awaitable<SdkResult<std::vector<QueryResult>>>(index::Index&)> call;
    proto::QueryRequest expected;
  };
  // query_by_id sets id, top_k and include_metadata and sends no vector.
  proto::QueryRequest by_id;
  by_id.top_k = 3;
  by_id.id = "v1";
  by_id.include_metadata = true;
  proto::QueryRequest empty_filter;
  empty_filter.top_k = 1;
  empty_filter.filter = proto::Struct{};
  proto::QueryRequest bare;
  bare.top_k = 1;
  const Case cases[] = {
      {"by id",
       [](index::Index& index) {
         // The arguments are namespace, id, top_k, filter, include_values and include_metadata.
         return index.query_by_id("", "v1", 3, std::nullopt, false, true);
       },
       by_id},
      {"empty filter is present",
       [](index::Index& index) {
         return index.query("", std::nullopt, std::nullopt, 1, MetadataMap{}, false, false);
       },
       empty_filter},
      {"no values",
       [](index::Index& index) {
         return index.query("", std::nullopt, std::nullopt, 1, std::nullopt, false, false);
       },
       bare},
      {"empty values send the same",
       [](index::Index& index) {
         // An empty dense vector writes nothing, just like no vector.
         return index.query("", std::vector<float>{}, std::nullopt, 1, std::nullopt, false, false);
       },
       bare},
  };
  auto index = open_index();
  // One plan answers every following call, so all four cases share it.
  reply_with(proto::QueryResponse{});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(run(c.call(index)).ok());
    EXPECT_EQ(last_request("/VectorService/Query"), encoded(c.expected));
  }
  // An empty filter is written as a zero-length field 3; no filter writes nothing.
  EXPECT_EQ(encoded(empty_filter), std::string("\x10\x01\x1a\x00", 4));
  EXPECT_EQ(encoded(bare), std::string("\x10\x01", 2));
}

// The matches keep their reply order, with no sorting by score, and the duplicate is kept.
TEST_F(IndexTest, QueryMatchesBecomeRecordsInReplyOrder) {
  proto::QueryResponse reply;
  // ScoredVector takes id, score, values, metadata and sparse values; QueryResult takes id, score,
  // values, sparse values and metadata.
  proto::ScoredVector second{"b", 0.25f, {}, std::nullopt, std::nullopt};
  proto::ScoredVector first{
      "a", 0.75f, {1.0f, 2.0f}, proto::Struct{}, proto::SparseValues{{1}, {0.5f}}};
  reply.matches = {second, first, second};
  reply.namespace_ = "ignored";
  reply_with(reply);
  auto index = open_index();
  auto result =
      run(index.query("", std::vector<float>{1.0f}, std::nullopt, 1, std::nullopt, true, true));
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  const QueryResult b{"b", 0.25f, std::nullopt, std::nullopt, std::nullopt};
  // Empty values become nullopt, while an empty Struct becomes empty EncodedMetadata.
  const QueryResult a{"a", 0.75f, std::vector<float>{1.0f, 2.0f}, SparseValues{{1}, {0.5f}},
                      EncodedMetadata{}};
  EXPECT_EQ(result.value(), (std::vector<QueryResult>{b, a, b}));
}

TEST_F(IndexTest, QueryFailures) {
  auto index = open_index();
  proto::QueryResponse bad;
  proto::Struct null_metadata;
  // A null metadata value is refused, with found_type "None".
  null_metadata.fields["k"].kind = proto::NullValue::kNullValue;
  bad.matches = {proto::ScoredVector{"a", 1.0f, {}, null_metadata, std::nullopt}};
  reply_with(bad);
  auto result = run(index.query_by_id("", "a", 1, std::nullopt, false, true));
  ASSERT_FALSE(result.ok());
  const auto* metadata_error = result.error().get_if<SdkError::UnsupportedMetadataValueForKey>();
  ASSERT_NE(metadata_error, nullptr) << result.error().to_string();
  EXPECT_EQ(metadata_error->key, "k");
  EXPECT_EQ(metadata_error->found_type, "None");

  // Code 12 is Unimplemented.
  plan({{"code", 12}, {"message", "no queries"}});
  result = run(index.query("", std::nullopt, std::nullopt, 1, std::nullopt, false, false));
  ASSERT_FALSE(result.ok());
  const auto* status = result.error().get_if<SdkError::GrpcStatus>();
  ASSERT_NE(status, nullptr) << result.error().to_string();
  EXPECT_EQ(status->status.code, grpc::StatusCode::kUnimplemented);
  EXPECT_EQ(status->status.message, "no queries");

  // Bytes that are no QueryResponse: the decoder's text inside an Internal status.
  plan({{"reply_hex", "12"}});
  result = run(index.query("", std::nullopt, std::nullopt, 1, std::nullopt, false, false));
  ASSERT_FALSE(result.ok());
  status = result.error().get_if<SdkError::GrpcStatus>();
  ASSERT_NE(status, nullptr) << result.error().to_string();
  EXPECT_EQ(status->status.code, grpc::StatusCode::kInternal);
  // The expected message is taken from the decoder itself, so the test does not repeat its
  // wording.
  EXPECT_EQ(status->status.message,
            proto::QueryResponse::decode(proto::as_bytes("\x12")).error().to_string());
}

// A reply is decoded whole before its status is read, and its metadata converted only after
// both: a decode error anywhere comes first, then a failed status, then the first refusal.
TEST_F(IndexTest, QueryReplyFailuresComeInTheirOrder) {
  using namespace proto::testing;
  // refused holds a match whose metadata value is null; undecodable holds a string value that is
  // not valid UTF-8.
  const std::string refused = query_reply_metadata(entry("k", null_kind()));
  const std::string undecodable = query_reply_metadata(entry("k", string_kind("\xff")));
  // The text names the failing fields from the innermost message outward.
  const std::string decode_text =
      "failed to decode Protobuf message: Value.kind: Struct.fields: ScoredVector.metadata: "
      "QueryResponse.matches: invalid string value: data is not UTF-8 encoded";
  struct Case {
    const char* name;
    nlohmann::json plan;
    std::optional<grpc::StatusCode> code;  // none: the refusal of key k
    std::string message;
  };
  // Concatenated protobuf messages decode as one message whose repeated matches append, so each of
  // the first two plans is one reply with two matches. The cases show that the decode error wins
  // whatever the order. It also wins over status 9. Status 9 (FailedPrecondition) wins over a
  // refusal.
  const Case cases[] = {
      {"a refusal, then bytes that do not decode",
       {{"reply_hex", hex_encode(refused + undecodable)}},
       grpc::StatusCode::kInternal,
       decode_text},
      {"bytes that do not decode, then a refusal",
       {{"reply_hex", hex_encode(undecodable + refused)}},
       grpc::StatusCode::kInternal,
       decode_text},
      {"bytes that do not decode, then a failed status",
       {{"reply_hex", hex_encode(undecodable)},
        {"code", 9},
        {"message", "later"},
        {"with_message", true}},
       grpc::StatusCode::kInternal,
       decode_text},
      {"a refusal, then a failed status",
       {{"reply_hex", hex_encode(refused)},
        {"code", 9},
        {"message", "later"},
        {"with_message", true}},
       grpc::StatusCode::kFailedPrecondition,
       "later"},
      {"a refusal alone", {{"reply_hex", hex_encode(refused)}}, std::nullopt, ""},
  };
  auto index = open_index();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plan(c.plan);
    // include_metadata is true here, and the refusal cases expect the metadata of key k to be
    // rejected.
    auto result = run(index.query("", std::nullopt, std::nullopt, 2, std::nullopt, false, true));
    ASSERT_FALSE(result.ok());
    if (!c.code) {
      const auto* refusal = result.error().get_if<SdkError::UnsupportedMetadataValueForKey>();
      ASSERT_NE(refusal, nullptr) << result.error().to_string();
      EXPECT_EQ(refusal->key, "k");
      EXPECT_EQ(refusal->found_type, "None");
      // A refusal carries no status code, so the status checks below do not apply to it.
      continue;
    }
    const auto* status = result.error().get_if<SdkError::GrpcStatus>();
    ASSERT_NE(status, nullptr) << result.error().to_string();
    EXPECT_EQ(status->status.code, *c.code);
    EXPECT_EQ(status->status.message, c.message);
  }
}

}  // namespace
}  // namespace larkspan::testing
