// The controller's descriptions into Db and Collection, and the records into request bodies.
#include "larkspan/client_sdk/utils/description_conversions.h"

#include <gtest/gtest.h>

#include "larkspan/index_service/models/create_collection_request.h"
#include "larkspan/index_service/models/create_index_request.h"
#include "larkspan/index_service/models/operation_enums.h"

namespace larkspan {
namespace {

using MetadataConfig = std::map<std::string, std::vector<std::string>>;

// The IndexMeta of a describe-index body; the body must decode as the payload.
index_service::IndexMeta meta_of(std::string_view body) {
  // The decode checks are EXPECTs, so they record a failure without stopping the test.
  auto decoded = index_service::DescribeIndexSuccess::deserialize(body);
  EXPECT_TRUE(decoded.ok());
  auto* payload = decoded.value().get_if<index_service::DescribeIndexSuccess::Payload>();
  EXPECT_NE(payload, nullptr);
  // A body that does not decode still yields a default IndexMeta, so the caller's conversion runs
  // and reports its own error.
  return payload ? payload->value : index_service::IndexMeta{};
}

// The bodies show the order of the checks: the database object comes first, then its name, then
// its dimension. Body four has a dimension but no name and fails on the name; body five has a name
// but no dimension and fails on the dimension.
TEST(IndexMetaToDbTest, FailuresInTheirOrder) {
  struct Case {
    const char* body;
    const char* expected;
    // When true the error must be a ValueError, otherwise a RuntimeError; a missing database or
    // dimension is a RuntimeError, a missing name a ValueError.
    bool value_error;
  };
  const Case cases[] = {
      {"{}", "`Failed to parse db`", false},
      {R"({"status":{"state":"Ready"}})", "`Failed to parse db`", false},
      {R"({"database":{}})", "`Failed to parse db name`", true},
      {R"({"database":{"dimension":8}})", "`Failed to parse db name`", true},
      {R"({"database":{"name":"a"}})", "`Failed to parse db dimension`", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto result = conversions::index_meta_to_db(meta_of(c.body));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().to_string(), c.expected);
    // Checking both kinds shows that each failure is exactly one of the two.
    EXPECT_EQ(result.error().is<SdkError::ValueError>(), c.value_error);
    EXPECT_EQ(result.error().is<SdkError::RuntimeError>(), !c.value_error);
  }
}

// With only name and dimension in the body, every optional field of Db stays unset.
TEST(IndexMetaToDbTest, Fields) {
  Db minimal;
  minimal.name = "a";
  minimal.dimension = 8;
  EXPECT_EQ(
      conversions::index_meta_to_db(meta_of(R"({"database":{"name":"a","dimension":8}})")).value(),
      minimal);

  // Values pass through unchecked: an empty name, a negative dimension, a metric with a trailing
  // space and a repeated indexed entry all arrive as sent.
  const auto full = conversions::index_meta_to_db(meta_of(R"({
      "database": {"name": "", "dimension": -3, "index_type": "approximated", "metric": "Cosine ",
                   "pods": 4, "replicas": 2, "shards": 2, "pod_type": "p1.x2",
                   "index_config": {"k_bits": 512, "hybrid": true},
                   "metadata_config": {"indexed": ["b", "a", "b"]}, "source_collection": "snap"},
      "status": {"ready": false, "state": "Initializing", "message": "m"}})"));
  ASSERT_TRUE(full.ok());
  // index_type, index_config, status.ready and status.message have no counterpart in the expected
  // Db, so the conversion drops them.
  Db expected;
  expected.name = "";
  expected.dimension = -3;
  expected.metric = "Cosine ";
  expected.replicas = 2;
  expected.shards = 2;
  expected.pods = 4;
  expected.source_collection = "snap";
  expected.metadata_config = MetadataConfig{{"indexed", {"b", "a", "b"}}};
  expected.pod_type = "p1.x2";
  // status takes the state string only.
  expected.status = "Initializing";
  EXPECT_EQ(full.value(), expected);
}

// A metadata_config object without an indexed key still becomes {"indexed": []}, while an absent
// metadata_config stays nullopt. A status without a state gives no status.
TEST(IndexMetaToDbTest, StatusAndMetadataConfigForms) {
  const auto no_state =
      conversions::index_meta_to_db(meta_of(R"({"database":{"name":"a","dimension":1,
      "metadata_config":{}},"status":{"ready":true}})"));
  ASSERT_TRUE(no_state.ok());
  EXPECT_EQ(no_state.value().status, std::nullopt);
  EXPECT_EQ(no_state.value().metadata_config, (MetadataConfig{{"indexed", {}}}));
  const auto ready = conversions::index_meta_to_db(
      meta_of(R"({"database":{"name":"a","dimension":1},"status":{"state":"Ready"}})"));
  EXPECT_EQ(ready.value().status, "Ready");
  EXPECT_EQ(ready.value().metadata_config, std::nullopt);
}

TEST(CollectionMetaToCollectionTest, NameSizeAndStatusOnly) {
  // The values fill CollectionMeta in declaration order; the last two have no counterpart in
  // Collection and are dropped.
  index_service::CollectionMeta meta{"snap", 10, "Ready", 8, 99};
  Collection expected;
  expected.name = "snap";
  expected.size = 10;
  expected.status = "Ready";
  EXPECT_EQ(conversions::collection_meta_to_collection(meta).value(), expected);

  // A name set to the empty string counts as present, and the result equals a default Collection.
  index_service::CollectionMeta bare;
  bare.name = "";
  Collection empty;
  EXPECT_EQ(conversions::collection_meta_to_collection(bare).value(), empty);

  // Only a name that was never set fails, as a ValueError.
  const auto nameless = conversions::collection_meta_to_collection({});
  ASSERT_FALSE(nameless.ok());
  ASSERT_TRUE(nameless.error().is<SdkError::ValueError>());
  EXPECT_EQ(nameless.error().to_string(), "`Failed to parse collection name`");
}

// to_create_request is called on an rvalue, so the Db is taken by value and moved into it.
std::string body_of(Db db) {
  std::string out;
  std::move(db).to_create_request().serialize(out);
  return out;
}

TEST(DbToCreateRequestTest, Bodies) {
  Db db;
  db.name = "idx";
  db.dimension = 8;
  db.status = "Ready";  // never sent
  // The status field is never written; the body holds only name and dimension, in that order.
  EXPECT_EQ(body_of(db), R"({"name":"idx","dimension":8})");

  Db full = db;
  full.metric = "cosine";
  // A negative replica count is sent as given.
  full.replicas = -1;
  full.shards = 2;
  full.pods = 3;
  full.pod_type = "p1.x1";
  full.source_collection = "snap";
  // Only the exact key "indexed" is sent: "Indexed" and "z" are dropped. The key order in the body
  // is fixed by the request type, not by the order of the assignments.
  full.metadata_config =
      MetadataConfig{{"Indexed", {"x"}}, {"indexed", {"genre", "year"}}, {"z", {}}};
  EXPECT_EQ(body_of(full),
            R"({"name":"idx","dimension":8,"metric":"cosine","pods":3,"replicas":-1,"shards":2,)"
            R"("pod_type":"p1.x1","metadata_config":{"indexed":["genre","year"]},)"
            R"("source_collection":"snap"})");

  Db other_keys = db;
  other_keys.metadata_config = MetadataConfig{{"fields", {"a"}}};
  // A metadata_config without an indexed key is still written, as an empty object.
  EXPECT_EQ(body_of(other_keys), R"({"name":"idx","dimension":8,"metadata_config":{}})");
  Db empty_list = db;
  empty_list.metadata_config = MetadataConfig{{"indexed", {}}};
  // An empty indexed list is kept as [].
  EXPECT_EQ(body_of(empty_list),
            R"({"name":"idx","dimension":8,"metadata_config":{"indexed":[]}})");
}

// Only name and source go into the body; size and status are dropped. An empty source is still
// written, and the quote and newline in the name come out escaped.
TEST(CollectionToCreateRequestTest, NameAndSourceOnly) {
  Collection collection;
  collection.name = "a\"\n";
  collection.source = "";
  collection.size = 3;
  collection.status = "Ready";
  std::string out;
  std::move(collection).to_create_request().serialize(out);
  EXPECT_EQ(out, R"({"name":"a\"\n","source":""})");
}

}  // namespace
}  // namespace larkspan
