// index::Index::upsert against the gRPC fake: the request written straight from the records,
// the upserted-count check and statuses.
#include <gtest/gtest.h>

#include "client_sdk/src/utils/record_conversions.h"
#include "tests/cpp/client_sdk/index_fixture.h"

namespace larkspan::testing {
namespace {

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
  reply_with(proto::UpsertResponse{3});
  auto result = run(index.upsert("ns", three_vectors(), std::nullopt));
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  EXPECT_EQ(result.value().upserted_count, 3u);

  const std::string sent = last_request("/VectorService/Upsert");
  auto request = proto::UpsertRequest::decode(proto::as_bytes(sent));
  ASSERT_TRUE(request.ok());
  ASSERT_EQ(request.value().vectors.size(), 3u);
  EXPECT_EQ(request.value().namespace_, "ns");
  std::vector<proto::Vector> expected;
  for (auto& vector : three_vectors()) expected.push_back(conversions::vector_to_proto(vector));
  EXPECT_EQ(request.value().vectors, expected);
  // Byte for byte what the record encoder writes.
  std::vector<std::uint8_t> direct;
  conversions::encode_upsert_request(direct, three_vectors(), "ns");
  EXPECT_EQ(sent, std::string(direct.begin(), direct.end()));
}

}  // namespace
}  // namespace larkspan::testing
