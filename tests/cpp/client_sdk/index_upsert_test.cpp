// index::Index::upsert against the gRPC fake: the request written straight from the records,
// the upserted-count check and statuses.
#include <gtest/gtest.h>

#include "client_sdk/index_fixture.h"
#include "larkspan/client_sdk/utils/record_conversions.h"
#include "larkspan/proto/request_buffer.h"

namespace larkspan::testing {
namespace {

// A record as the message it stands for, built field by field: the reference that the encoding
// written straight from records is checked against.
proto::Vector vector_to_proto(Vector vector) {
  // The two optional message fields start unset and are filled only when the record holds them. An
  // absent sparse part or absent metadata therefore stays absent in the reference message, while a
  // present but empty MetadataMap is still converted.
  proto::Vector out{std::move(vector.id), std::move(vector.values), std::nullopt, std::nullopt};
  if (vector.sparse_values)
    out.sparse_values = conversions::sparse_values_to_proto(std::move(*vector.sparse_values));
  if (vector.metadata) out.metadata = conversions::metadata_to_struct(std::move(*vector.metadata));
  return out;
}

// The UpsertRequest message of `vectors`, encoded from the message.
std::string upsert_message_bytes(const std::vector<Vector>& vectors, std::string namespace_) {
  // The vectors field starts empty and the namespace goes in as given. Each record is converted by
  // vector_to_proto in input order, and encode_message writes the finished message into `out`.
  proto::UpsertRequest request{{}, std::move(namespace_)};
  for (const Vector& vector : vectors) request.vectors.push_back(vector_to_proto(vector));
  std::string out;
  proto::encode_message(request, out);
  return out;
}

// Three records that cover the optional parts: one with every part, one with no values and nothing
// optional, and one that reuses id "a" with a present but empty metadata map. Repeated ids and
// empty-versus-absent metadata therefore both reach the encoder.
std::vector<Vector> three_vectors() {
  Vector with_all{"a",
                  {1.5f, -2.0f},
                  SparseValues{{3, 7}, {0.5f, 0.25f}},
                  MetadataMap{{"genre", MetadataValue::StringVal{"drama"}},
                              {"year", MetadataValue::NumberVal{2020}}}};
  Vector bare{"b", {}, std::nullopt, std::nullopt};
  Vector empty_metadata{"a", {0.0f}, std::nullopt, MetadataMap{}};
  return {with_all, bare, empty_metadata};
}

TEST_F(IndexTest, UpsertSendsEveryRecordInOrderAndReturnsTheCount) {
  auto index = open_index();
  // The fake's count matches the three records sent, so the count check passes and the call
  // succeeds.
  reply_with(proto::UpsertResponse{3});
  auto result = run(index.upsert("ns", three_vectors()));
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  EXPECT_EQ(result.value().upserted_count, 3u);

  // The raw bytes the fake received on the method path are decoded and compared field by field
  // with the vector_to_proto reference. They are then compared byte for byte with encode_upsert's
  // buffer.
  const std::string sent = last_request("/VectorService/Upsert");
  auto request = proto::UpsertRequest::decode(proto::as_bytes(sent));
  ASSERT_TRUE(request.ok());
  ASSERT_EQ(request.value().vectors.size(), 3u);
  EXPECT_EQ(request.value().namespace_, "ns");
  std::vector<proto::Vector> expected;
  // three_vectors() is called again here because vector_to_proto takes its record by value and
  // consumes it.
  for (auto& vector : three_vectors()) expected.push_back(vector_to_proto(vector));
  EXPECT_EQ(request.value().vectors, expected);
  // Byte for byte what the record encoder writes.
  EXPECT_EQ(
      sent,
      conversions::encode_upsert(three_vectors(), "ns").buffer.substr(proto::kRequestHeadroom));
}

// About 1 MiB of metadata text in the first record, followed by 1000 small records. Sizing the
// buffer from the first record would reserve far more than is written.
TEST(EncodeUpsertTest, TheBufferHoldsTheMessageWhateverTheFirstRecord) {
  // The first record's size times the count would be over 1 GB.
  std::vector<Vector> vectors{
      Vector{"big",
             {1.0f},
             std::nullopt,
             MetadataMap{{"text", MetadataValue::StringVal{std::string(1 << 20, 't')}}}}};
  // Growing the vector to 1001 pads it with 1000 copies of the small record.
  vectors.resize(1001, Vector{"small", {1.0f}, std::nullopt, std::nullopt});
  const proto::EncodedUpsert encoded = conversions::encode_upsert(vectors, "ns");
  EXPECT_EQ(encoded.vector_count, vectors.size());
  // The bytes after kRequestHeadroom must be exactly the plain encoding of the same message.
  EXPECT_EQ(encoded.buffer.substr(proto::kRequestHeadroom), upsert_message_bytes(vectors, "ns"));
  // The capacity may exceed the written size by at most 256 bytes, so the buffer was not reserved
  // far beyond its contents.
  EXPECT_LE(encoded.buffer.capacity(), encoded.buffer.size() + 256);
}

// Even with no records, upsert makes one call. A reply count of 0 equals the 0 sent, so the call
// succeeds.
TEST_F(IndexTest, UpsertOfNothingStillSendsOneRequest) {
  auto index = open_index();
  reply_with(proto::UpsertResponse{0});
  auto result = run(index.upsert("", {}));
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  EXPECT_EQ(result.value().upserted_count, 0u);
  // No vectors and the default namespace: an empty message.
  EXPECT_EQ(last_request("/VectorService/Upsert"), "");
}

// Each case gives the fake's answer, the number of records sent and the expected message, which
// names the count received and the count sent. An empty reply leaves the count at 0.
TEST_F(IndexTest, UpsertCountMismatchIsARuntimeError) {
  struct Case {
    const char* name;
    nlohmann::json answer;
    std::size_t sent;
    const char* expected;
  };
  const Case cases[] = {
      {"count left out",
       {{"reply_hex", ""}},
       2,
       "Failed to upsert all vectors. Upserted 0 out of 2 vectors"},
      {"more than sent",
       {{"reply_hex", hex_encode(encoded(proto::UpsertResponse{5}))}},
       3,
       "Failed to upsert all vectors. Upserted 5 out of 3 vectors"},
      {"fewer than sent",
       {{"reply_hex", hex_encode(encoded(proto::UpsertResponse{1}))}},
       3,
       "Failed to upsert all vectors. Upserted 1 out of 3 vectors"},
  };
  // One index serves every case; plan replaces the fake's answer before each call.
  auto index = open_index();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plan(c.answer);
    // Every record shares one id, so the request size shows that duplicates are not merged.
    std::vector<Vector> vectors(c.sent, Vector{"same-id", {1.0f}, std::nullopt, std::nullopt});
    auto result = run(index.upsert("", vectors));
    ASSERT_FALSE(result.ok());
    const auto* error = result.error().get_if<SdkError::RuntimeError>();
    ASSERT_NE(error, nullptr) << result.error().to_string();
    EXPECT_EQ(error->message, c.expected);
    // Repeated ids all go out.
    auto request = last_request_as<proto::UpsertRequest>("/VectorService/Upsert");
    EXPECT_EQ(request.vectors.size(), c.sent);
  }
}

// Status code 3 reaches the caller as kInvalidArgument, with its message, details and trailing
// metadata intact. The error is a GrpcStatus, not the count-mismatch RuntimeError.
TEST_F(IndexTest, UpsertStatusIsKeptWholeAndSkipsTheCountCheck) {
  auto index = open_index();
  plan({{"code", 3},
        {"message", "bad vector"},
        {"details_hex", "0102ff"},
        {"trailing_metadata", pairs({{"x-why", "dimension"}})}});
  auto result = run(index.upsert("ns", {Vector{"a", {1.0f}, std::nullopt, std::nullopt}}));
  ASSERT_FALSE(result.ok());
  const auto* error = result.error().get_if<SdkError::GrpcStatus>();
  ASSERT_NE(error, nullptr) << result.error().to_string();
  EXPECT_EQ(error->status.code, grpc::StatusCode::kInvalidArgument);
  EXPECT_EQ(error->status.message, "bad vector");
  // The details are the raw bytes of details_hex; the explicit length of 3 keeps the string exact.
  EXPECT_EQ(error->status.details, std::string("\x01\x02\xff", 3));
  ASSERT_NE(error->status.metadata.find("x-why"), nullptr);
  EXPECT_EQ(*error->status.metadata.find("x-why"), "dimension");
}

// The api-key header must carry the key given to open_index on each recorded call, including calls
// made through a clone.
TEST_F(IndexTest, EveryCallCarriesTheKeyAndOnlyItsMethodPath) {
  auto index = open_index("secret-key");
  reply_with(proto::UpsertResponse{0});
  ASSERT_TRUE(run(index.upsert("", {})).ok());
  // A clone shares the channel and the key.
  auto clone = index.clone();
  EXPECT_EQ(clone.name(), "idx");
  ASSERT_TRUE(run(clone.upsert("", {})).ok());
  // calls() lists each call the fake recorded: the original's and the clone's.
  auto records = calls();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    EXPECT_EQ(record["method"], "/VectorService/Upsert");
    bool found = false;
    // A call's metadata is a list of [name, value] pairs. `found` fails the test if no api-key
    // pair is present.
    for (const auto& pair : record["metadata"]) {
      if (pair[0] == "api-key") {
        EXPECT_EQ(pair[1], "secret-key");
        found = true;
      }
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
}  // namespace larkspan::testing
