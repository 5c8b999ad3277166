// index::Index::fetch and describe_index_stats against the gRPC fake: requests, replies turned
// into records, conversion failures and statuses.
#include <gtest/gtest.h>

#include "client_sdk/index_fixture.h"

namespace larkspan::testing {
namespace {

// The ids go out as given, duplicates and the empty id included. Results are keyed by the reply
// map's key, not by each Vector's id: key "a" holds id "b". Requested ids that the reply lacks are
// simply absent, and the reply's namespace is not used.
TEST_F(IndexTest, FetchSendsIdsAsGivenAndKeysResultsByTheReplyMap) {
  auto index = open_index();
  proto::FetchResponse reply;
  reply.vectors["a"] = proto::Vector{"b", {1.0f}, std::nullopt, std::nullopt};
  // Metadata that is present but empty becomes an empty MetadataMap; absent metadata stays
  // nullopt.
  reply.vectors["x"] = proto::Vector{"x", {}, proto::Struct{}, proto::SparseValues{{2}, {0.5f}}};
  reply.namespace_ = "ignored";
  reply_with(reply);
  auto result = run(index.fetch("ns", {"a", "a", "", "x", "missing"}));
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  const index::FetchResult expected{
      {"a", Vector{"b", {1.0f}, std::nullopt, std::nullopt}},
      {"x", Vector{"x", {}, SparseValues{{2}, {0.5f}}, MetadataMap{}}},
  };
  EXPECT_EQ(result.value(), expected);
  // The request carries the ids first, then the namespace.
  proto::FetchRequest sent{{"a", "a", "", "x", "missing"}, "ns"};
  EXPECT_EQ(last_request("/VectorService/Fetch"), encoded(sent));

  // The default namespace is not written.
  reply_with(proto::FetchResponse{});
  result = run(index.fetch("", {"a"}));
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  EXPECT_TRUE(result.value().empty());
  EXPECT_EQ(last_request("/VectorService/Fetch"), std::string("\x0a\x01\x61", 3));
}

// One vector whose metadata cannot be converted fails the whole fetch; the good vector is not
// returned on its own.
TEST_F(IndexTest, FetchFailsWholeOnOneBadVector) {
  auto index = open_index();
  proto::FetchResponse reply;
  reply.vectors["good"] = proto::Vector{"good", {1.0f}, std::nullopt, std::nullopt};
  proto::Struct no_kind;
  // A Value with no kind set is reported with found_type "empty".
  no_kind.fields["k"] = proto::Value{};
  reply.vectors["bad"] = proto::Vector{"bad", {}, no_kind, std::nullopt};
  reply_with(reply);
  auto result = run(index.fetch("", {"good", "bad"}));
  ASSERT_FALSE(result.ok());
  const auto* error = result.error().get_if<SdkError::UnsupportedMetadataValueForKey>();
  ASSERT_NE(error, nullptr) << result.error().to_string();
  EXPECT_EQ(error->key, "k");
  EXPECT_EQ(error->found_type, "empty");

  // The fake answers with code 5; the SDK surfaces it as a GrpcStatus of kind NotFound with the
  // message unchanged.
  plan({{"code", 5}, {"message", "no such namespace"}});
  result = run(index.fetch("nope", {"a"}));
  ASSERT_FALSE(result.ok());
  const auto* status = result.error().get_if<SdkError::GrpcStatus>();
  ASSERT_NE(status, nullptr) << result.error().to_string();
  EXPECT_EQ(status->status.code, grpc::StatusCode::kNotFound);
  EXPECT_EQ(status->status.message, "no such namespace");
}

TEST_F(IndexTest, DescribeIndexStatsRequestAndReply) {
  auto index = open_index();
  proto::DescribeIndexStatsResponse reply;
  reply.namespaces[""] = proto::NamespaceSummary{4};
  // An empty summary gives a count of 0.
  reply.namespaces["other"] = proto::NamespaceSummary{};
  reply.dimension = 8;
  reply.index_fullness = 0.125f;
  // total_vector_count is copied from the reply, not computed from the namespaces.
  reply.total_vector_count = 99;  // not the sum, and kept so
  reply_with(reply);
  auto result = run(index.describe_index_stats(std::nullopt));
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  IndexStats expected;
  expected.namespaces = {{"", NamespaceStats{4}}, {"other", NamespaceStats{0}}};
  expected.dimension = 8;
  expected.index_fullness = 0.125f;
  expected.total_vector_count = 99;
  EXPECT_EQ(result.value(), expected);
  // Without a filter the request body is empty.
  EXPECT_EQ(last_request("/VectorService/DescribeIndexStats"), "");

  // An empty filter is a present, empty field 1; an empty reply gives zeros.
  reply_with(proto::DescribeIndexStatsResponse{});
  result = run(index.describe_index_stats(MetadataMap{}));
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  // An empty reply converts to a default IndexStats.
  EXPECT_EQ(result.value(), IndexStats{});
  EXPECT_EQ(last_request("/VectorService/DescribeIndexStats"), std::string("\x0a\x00", 2));

  // Code 3 is InvalidArgument.
  plan({{"code", 3}, {"message", "bad filter"}});
  result = run(index.describe_index_stats(MetadataMap{{"a", MetadataValue::BoolVal{true}}}));
  ASSERT_FALSE(result.ok());
  // rfind with position 0 checks only that the text starts with the status name.
  EXPECT_EQ(result.error().to_string().rfind("status: InvalidArgument", 0), 0u)
      << result.error().to_string();
}

}  // namespace
}  // namespace larkspan::testing
