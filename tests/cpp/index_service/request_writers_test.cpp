// The three request bodies, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "larkspan/index_service/json/reader.h"
#include "larkspan/index_service/models/configure_index_request.h"
#include "larkspan/index_service/models/create_collection_request.h"
#include "larkspan/index_service/models/create_index_request.h"
#include "larkspan/index_service/models/index_meta_database.h"

namespace larkspan::index_service {
namespace {

// Serializes into a fresh string; serialize appends to its buffer, as the last test shows.
template <class Request>
std::string written(const Request& request) {
  std::string out;
  request.serialize(out);
  return out;
}

// A request with only name and dimension set; every optional field is left empty.
CreateIndexRequest idx() {
  CreateIndexRequest request;
  request.name = "idx";
  request.dimension = 8;
  return request;
}

TEST(RequestWritersTest, CreateIndexRequest) {
  // The minimal body has 28 bytes: {, "name", :, "idx", the comma, "dimension", :, 8 and }.
  EXPECT_EQ(written(idx()), R"({"name":"idx","dimension":8})");
  EXPECT_EQ(written(idx()).size(), 28u);

  // Keys follow a fixed order, whatever order the fields were set in: name, dimension, index_type,
  // metric, pods, replicas, shards, pod_type, index_config, metadata_config, source_collection; an
  // unset optional is left out, while name and dimension are always written, even as "" and 0.
  const struct {
    const char* label;
    CreateIndexRequest request;
    std::string expected;
  } cases[] = {
      {"metric and indexed list",
       [] {
         auto r = idx();
         r.metric = "cosine";
         r.metadata_config =
             IndexMetaDatabaseMetadataConfig{std::vector<std::string>{"example_metadata_field"}};
         return r;
       }(),
       R"({"name":"idx","dimension":8,"metric":"cosine","metadata_config":{"indexed":["example_metadata_field"]}})"},
      {"metadata config without list",
       [] {
         auto r = idx();
         r.metadata_config = IndexMetaDatabaseMetadataConfig{};
         return r;
       }(),
       R"({"name":"idx","dimension":8,"metadata_config":{}})"},
      {"metadata config with empty list",
       [] {
         auto r = idx();
         r.metadata_config = IndexMetaDatabaseMetadataConfig{std::vector<std::string>{}};
         return r;
       }(),
       R"({"name":"idx","dimension":8,"metadata_config":{"indexed":[]}})"},
      {"metadata config present without an object",
       [] {
         auto r = idx();
         // metadata_config holds an optional object: an engaged outer with an empty inner writes
         // null, whereas a set but empty config writes {}, and an empty indexed list writes [].
         r.metadata_config.emplace(std::nullopt);
         return r;
       }(),
       R"({"name":"idx","dimension":8,"metadata_config":null})"},
      {"negative numbers, no range checks",
       [] {
         CreateIndexRequest r;
         // The minimum int is spelled as -2147483647 - 1, because the literal 2147483648 alone
         // does not fit in an int.
         r.dimension = -2147483647 - 1;
         r.replicas = -1;
         r.pods = 0;
         return r;
       }(),
       R"({"name":"","dimension":-2147483648,"pods":0,"replicas":-1})"},
      {"every key, in order",
       [] {
         auto r = idx();
         r.source_collection = "c";
         r.metadata_config = IndexMetaDatabaseMetadataConfig{std::vector<std::string>{"a", "b"}};
         // The braces fill k_bits then hybrid; either one left empty is omitted from the written
         // index_config.
         r.index_config = IndexMetaDatabaseIndexConfig{512, false};
         r.pod_type = "p1.x1";
         r.shards = 4;
         r.replicas = 3;
         r.pods = 2147483647;
         r.metric = "dotproduct";
         r.index_type = "approximated";
         return r;
       }(),
       R"({"name":"idx","dimension":8,"index_type":"approximated","metric":"dotproduct",)"
       R"("pods":2147483647,"replicas":3,"shards":4,"pod_type":"p1.x1",)"
       R"("index_config":{"k_bits":512,"hybrid":false},"metadata_config":{"indexed":["a","b"]},)"
       R"("source_collection":"c"})"},
      {"index config with neither field",
       [] {
         auto r = idx();
         r.index_config = IndexMetaDatabaseIndexConfig{};
         return r;
       }(),
       R"({"name":"idx","dimension":8,"index_config":{}})"},
      {"index config with hybrid only",
       [] {
         auto r = idx();
         r.index_config = IndexMetaDatabaseIndexConfig{std::nullopt, true};
         return r;
       }(),
       R"({"name":"idx","dimension":8,"index_config":{"hybrid":true}})"},
      {"escapes in texts",
       [] {
         auto r = idx();
         // The quote, newline and 0x01 are escaped and the backslash is doubled, while é and the
         // slash are copied as raw bytes.
         r.name = "a\"b\nc\x01\xc3\xa9/\\";
         r.metadata_config = IndexMetaDatabaseMetadataConfig{std::vector<std::string>{"\t", ""}};
         return r;
       }(),
       "{\"name\":\"a\\\"b\\nc\\u0001\xc3\xa9/\\\\\",\"dimension\":8,"
       "\"metadata_config\":{\"indexed\":[\"\\t\",\"\"]}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(written(c.request), c.expected);
  }
}

// The settings a creation request sends read back, under the same keys, as the description of
// the index; a metadata config sent as null reads back absent.
TEST(RequestWritersTest, CreatedSettingsReadBackAsTheDescription) {
  // Every field the request can carry is set, so each key is checked against its counterpart in
  // the description.
  CreateIndexRequest request = idx();
  request.index_type = "approximated";
  request.metric = "euclidean";
  request.pods = 2;
  request.replicas = 3;
  request.shards = 1;
  request.pod_type = "s1.x2";
  request.index_config = IndexMetaDatabaseIndexConfig{7, true};
  request.metadata_config = IndexMetaDatabaseMetadataConfig{std::vector<std::string>{"genre"}};
  request.source_collection = "backup";

  IndexMetaDatabase expected;
  expected.name = "idx";
  expected.dimension = 8;
  expected.index_type = "approximated";
  expected.metric = "euclidean";
  expected.pods = 2;
  expected.replicas = 3;
  expected.shards = 1;
  expected.pod_type = "s1.x2";
  expected.index_config = IndexMetaDatabaseIndexConfig{7, true};
  expected.metadata_config = IndexMetaDatabaseMetadataConfig{std::vector<std::string>{"genre"}};
  expected.source_collection = "backup";

  // Serializes the request, reads it back and deserializes an IndexMetaDatabase; when the read
  // fails the EXPECT records it and nullopt is returned, which then fails the comparison.
  const auto read_back = [](const CreateIndexRequest& sent) {
    const auto tree = json::read(written(sent));
    EXPECT_TRUE(tree.ok());
    return tree.ok() ? IndexMetaDatabase::deserialize(tree.value()) : std::nullopt;
  };
  EXPECT_EQ(read_back(request), expected);

  // Sending metadata_config as null makes the description read it as absent, so the expected value
  // is reset rather than set to an empty config.
  request.metadata_config.emplace(std::nullopt);
  expected.metadata_config.reset();
  EXPECT_EQ(read_back(request), expected);
}

TEST(RequestWritersTest, ConfigureIndexRequest) {
  // ConfigureIndexRequest writes only replicas then pod_type, each left out when unset; an empty
  // pod_type is still written, and -1 passes with no range check.
  const auto written_configure = [](std::optional<std::int32_t> replicas,
                                    std::optional<std::string> pod_type) {
    ConfigureIndexRequest request;
    request.replicas = replicas;
    request.pod_type = std::move(pod_type);
    return written(request);
  };
  EXPECT_EQ(written_configure(std::nullopt, std::nullopt), "{}");
  EXPECT_EQ(written_configure(2, std::nullopt), R"({"replicas":2})");
  EXPECT_EQ(written_configure(std::nullopt, "p1.x1"), R"({"pod_type":"p1.x1"})");
  EXPECT_EQ(written_configure(-1, ""), R"({"replicas":-1,"pod_type":""})");
  EXPECT_EQ(written_configure(0, "q\"b\\s"), R"({"replicas":0,"pod_type":"q\"b\\s"})");
}

TEST(RequestWritersTest, CreateCollectionRequest) {
  // Both name and source are always written, even when empty, and control bytes follow the
  // standard escaping.
  EXPECT_EQ(written(CreateCollectionRequest{"", ""}), R"({"name":"","source":""})");
  EXPECT_EQ(written(CreateCollectionRequest{"backup", "films"}),
            R"({"name":"backup","source":"films"})");
  EXPECT_EQ(written(CreateCollectionRequest{"\x1f", "\r"}), R"({"name":"\u001f","source":"\r"})");
}

// Each serialize call appends to the buffer, so the two bodies follow the prefix directly, with no
// separator.
TEST(RequestWritersTest, WritersAppendToTheBuffer) {
  std::string out = "body=";
  ConfigureIndexRequest{}.serialize(out);
  CreateCollectionRequest{"a", "b"}.serialize(out);
  EXPECT_EQ(out, R"(body={}{"name":"a","source":"b"})");
}

}  // namespace
}  // namespace larkspan::index_service
