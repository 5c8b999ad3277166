// The response models: object and array forms, field kinds, repeated and unknown keys.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "larkspan/index_service/json/reader.h"
#include "larkspan/index_service/models/collection_meta.h"
#include "larkspan/index_service/models/index_meta.h"
#include "larkspan/index_service/models/operation_enums.h"

namespace larkspan::index_service {
namespace {

// The IndexMeta that a describe-index body decodes to, or nullopt for Unrecognized.
std::optional<IndexMeta> describe_index(std::string_view body) {
  // A body that is valid JSON but does not fit the model still comes back as an ok result, and
  // only the variant alternative tells the two apart. A not-ok result is therefore a test failure
  // here, not a case of Unrecognized.
  const auto result = DescribeIndexSuccess::deserialize(body);
  EXPECT_TRUE(result.ok()) << result.error().to_string();
  if (!result.ok()) return std::nullopt;
  // get_if returns null when the decoded variant holds Unrecognized, and the cases below expect
  // nullopt for that.
  const auto* payload = result.value().get_if<DescribeIndexSuccess::Payload>();
  if (payload == nullptr) return std::nullopt;
  return payload->value;
}

// Works like describe_index, for collection description bodies: a read failure fails the test, and
// Unrecognized gives nullopt.
std::optional<CollectionMeta> describe_collection(std::string_view body) {
  const auto result = DescribeCollectionSuccess::deserialize(body);
  EXPECT_TRUE(result.ok()) << result.error().to_string();
  if (!result.ok()) return std::nullopt;
  const auto* payload = result.value().get_if<DescribeCollectionSuccess::Payload>();
  if (payload == nullptr) return std::nullopt;
  return payload->value;
}

// Builds the expected value with the given database and an absent status, which is the shape most
// acceptance cases decode to.
IndexMeta with_database(IndexMetaDatabase database) {
  return IndexMeta{std::move(database), std::nullopt};
}

// Gives an expected value with only the database name and, if given, the dimension set; every
// other database field stays absent.
IndexMeta named(std::string name, std::optional<std::int32_t> dimension = std::nullopt) {
  IndexMetaDatabase database;
  database.name = std::move(name);
  database.dimension = dimension;
  return with_database(std::move(database));
}

TEST(ResponseModelsTest, FullIndexDescriptionInObjectForm) {
  // The object form keeps every value as given: a negative replicas, a zero shards and an empty
  // source_collection string are all present values, not absent ones.
  const auto meta = describe_index(R"({
    "database": {
      "name": "films", "dimension": 1536, "index_type": "approximated", "metric": "cosine",
      "pods": 2, "replicas": -1, "shards": 0, "pod_type": "p1.x1",
      "index_config": {"k_bits": 512, "hybrid": false},
      "metadata_config": {"indexed": ["genre", "year", "genre"]},
      "source_collection": ""
    },
    "status": {"ready": true, "message": "ok", "state": "Ready"}
  })");
  ASSERT_TRUE(meta.has_value());
  IndexMetaDatabase database;
  database.name = "films";
  database.dimension = 1536;
  database.index_type = "approximated";
  database.metric = "cosine";
  database.pods = 2;
  database.replicas = -1;
  database.shards = 0;
  database.pod_type = "p1.x1";
  database.index_config = IndexMetaDatabaseIndexConfig{512, false};
  // The indexed list keeps its order and its repeat of "genre"; decoding does not remove
  // duplicates.
  database.metadata_config = IndexMetaDatabaseMetadataConfig{{{"genre", "year", "genre"}}};
  database.source_collection = "";
  const IndexMeta expected{database, IndexMetaStatus{true, "ok", "Ready"}};
  EXPECT_EQ(*meta, expected);

  // The same description with every model in its array form, nested ones included.
  const auto from_arrays = describe_index(R"([
    ["films", 1536, "approximated", "cosine", 2, -1, 0, "p1.x1", [512, false],
     [["genre", "year", "genre"]], ""],
    [true, "ok", "Ready"]
  ])");
  // The array form is positional. The database array has eleven slots in the same field order as
  // the object, the nested configs have two slots and one slot, and the status has three. The
  // result equals the object-form value.
  ASSERT_TRUE(from_arrays.has_value());
  EXPECT_EQ(*from_arrays, expected);

  // Forms mix freely between a parent and its children.
  const auto mixed = describe_index(
      R"({"database":["a",8,null,null,null,null,null,null,{"hybrid":true},[null],null]})");
  // Null slots in the database array mean absent fields, and the index_config object sets only
  // hybrid. The [null] for metadata_config is a one-slot array whose indexed slot is null, so it
  // gives a present config with no indexed list.
  ASSERT_TRUE(mixed.has_value());
  IndexMetaDatabase mixed_database;
  mixed_database.name = "a";
  mixed_database.dimension = 8;
  mixed_database.index_config = IndexMetaDatabaseIndexConfig{std::nullopt, true};
  mixed_database.metadata_config = IndexMetaDatabaseMetadataConfig{};
  EXPECT_EQ(*mixed, with_database(mixed_database));
}

TEST(ResponseModelsTest, IndexDescriptionAcceptance) {
  // Both database and status are absent; an empty object, a two-null array and a null database all
  // decode to this.
  const IndexMeta empty{};
  // Each case pairs a body with its decoded value, or with nullopt for Unrecognized. Valid JSON
  // that does not fit, such as a top-level array of one or three elements where exactly two are
  // needed, is refused without a read error. "dimension min" spells its value as -2147483647 - 1
  // because 2147483648 does not fit in a signed 32-bit int.
  const struct {
    const char* label;
    std::string body;
    std::optional<IndexMeta> expected;  // nullopt: Unrecognized
  } cases[] = {
      {"empty object", "{}", empty},
      {"two nulls", "[null,null]", empty},
      {"one null", "[null]", std::nullopt},
      {"three nulls", "[null,null,null]", std::nullopt},
      {"null database", R"({"database":null})", empty},
      {"null status", R"({"status":null,"database":{}})", with_database({})},
      {"null body", "null", std::nullopt},
      {"string body", R"("films")", std::nullopt},
      {"number body", "8", std::nullopt},
      {"database not a model", R"({"database":"films"})", std::nullopt},
      {"database array too short", R"({"database":["a",8]})", std::nullopt},
      {"status array too long", R"({"status":[true,"m","s",null]})", std::nullopt},
      // Signed 32-bit integers: integer nodes in range only.
      {"dimension max", R"({"database":{"name":"a","dimension":2147483647}})",
       named("a", 2147483647)},
      {"dimension min", R"({"database":{"name":"a","dimension":-2147483648}})",
       named("a", -2147483647 - 1)},
      {"dimension 0", R"({"database":{"name":"a","dimension":0}})", named("a", 0)},
      {"dimension float", R"({"database":{"dimension":1536.0}})", std::nullopt},
      {"dimension exponent", R"({"database":{"dimension":1e3}})", std::nullopt},
      {"dimension minus zero", R"({"database":{"dimension":-0}})", std::nullopt},
      {"dimension too big", R"({"database":{"dimension":2147483648}})", std::nullopt},
      {"dimension too small", R"({"database":{"dimension":-2147483649}})", std::nullopt},
      {"dimension huge", R"({"database":{"dimension":18446744073709551616}})", std::nullopt},
      {"dimension string", R"({"database":{"dimension":"1536"}})", std::nullopt},
      {"dimension bool", R"({"database":{"dimension":true}})", std::nullopt},
      {"replicas array", R"({"database":{"replicas":[1]}})", std::nullopt},
      // Booleans: true and false only.
      {"hybrid 1", R"({"database":{"index_config":{"hybrid":1}}})", std::nullopt},
      {"hybrid string", R"({"database":{"index_config":{"hybrid":"true"}}})", std::nullopt},
      {"ready 1", R"({"status":{"ready":1}})", std::nullopt},
      {"ready string", R"({"status":{"ready":"false"}})", std::nullopt},
      // Texts: strings only.
      {"name number", R"({"database":{"name":1}})", std::nullopt},
      {"state object", R"({"status":{"state":{}}})", std::nullopt},
      // Lists of text: strings only, no null element.
      {"indexed null element", R"({"database":{"metadata_config":{"indexed":["a",null]}}})",
       std::nullopt},
      {"indexed string", R"({"database":{"metadata_config":{"indexed":"a"}}})", std::nullopt},
      {"indexed empty", R"({"database":{"name":"a","metadata_config":{"indexed":[]}}})",
       [] {
         // An empty indexed array stays a present, empty list, which differs from a null or
         // missing one.
         IndexMetaDatabase database;
         database.name = "a";
         database.metadata_config = IndexMetaDatabaseMetadataConfig{std::vector<std::string>{}};
         return with_database(database);
       }()},
      // Keys: exact bytes after unescaping; unknown ones skipped whatever their values.
      {"unknown keys with any values",
       R"({"x":[1,{"y":2}],"database":{"zzz":{"name":5},"name":"a","extra":null},"v":1.5})",
       named("a")},
      {"key differs in case", R"({"Database":{"name":1},"database":{"Name":2}})",
       with_database({})},
      {"key with a blank", R"({"database ":1})", empty},
      {"escaped key", R"({"d\u0061tabase":{"n\u0061me":"a"}})", named("a")},
      {"unknown key twice", R"({"x":1,"x":2,"database":{"y":1,"y":[]}})", with_database({})},
      // A field given twice refuses the model, even when the first value was null.
      {"field twice", R"({"database":{"name":"a"},"database":{"name":"a"}})", std::nullopt},
      {"field twice, first null", R"({"database":null,"database":{"name":"a"}})", std::nullopt},
      {"nested field twice", R"({"database":{"name":"a","name":"b"}})", std::nullopt},
      {"nested null twice", R"({"status":{"state":null,"state":null}})", std::nullopt},
  };
  // The label is put into the trace, so a failing comparison names the body it came from.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(describe_index(c.body), c.expected);
  }
}

// A refused body is kept whole as a JSON value inside Unrecognized. The repeated key holds only
// its last value, and, as the expected string shows, the compact form prints object keys in sorted
// order: a before b, and database before status.
TEST(ResponseModelsTest, RefusedDescriptionKeepsTheLastRepeatInUnrecognized) {
  const auto result = DescribeIndexSuccess::deserialize(
      R"({"status":null,"database":null,"database":{"b":1,"a":2}})");
  ASSERT_TRUE(result.ok());
  const auto* unrecognized = result.value().get_if<Unrecognized>();
  ASSERT_NE(unrecognized, nullptr);
  EXPECT_EQ(unrecognized->value.to_compact_string(), R"({"database":{"a":2,"b":1},"status":null})");
}

TEST(ResponseModelsTest, CollectionDescriptionAcceptance) {
  const CollectionMeta empty{};
  // The fields are listed in the order the array form uses: name, size, status, dimension,
  // vector_count.
  const CollectionMeta full{"c", 10, "Ready", 8, 1000};
  const struct {
    const char* label;
    std::string body;
    std::optional<CollectionMeta> expected;
  } cases[] = {
      {"empty object", "{}", empty},
      {"five nulls", "[null,null,null,null,null]", empty},
      {"four nulls", "[null,null,null,null]", std::nullopt},
      {"six nulls", "[null,null,null,null,null,null]", std::nullopt},
      {"full object",
       R"({"vector_count":1000,"dimension":8,"status":"Ready","size":10,"name":"c"})", full},
      {"full array", R"(["c",10,"Ready",8,1000])", full},
      {"nulls are absent", R"({"name":null,"size":null,"extra":[]})", empty},
      {"size float", R"({"size":10.0})", std::nullopt},
      {"vector_count too big", R"({"vector_count":4294967296})", std::nullopt},
      {"status number", R"({"status":1})", std::nullopt},
      {"name twice", R"({"name":"a","name":"a"})", std::nullopt},
      {"array body of strings", R"(["a","b"])", std::nullopt},
  };
  // The array form needs exactly five slots. 4294967296 is 2^32 and is out of range for
  // vector_count, and a float literal is refused even when its value is a whole number.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(describe_collection(c.body), c.expected);
  }
}

// match_field compares the exact bytes of a key. It does not fold case or trim blanks, and a name
// that belongs to another model ("name" is a database field) does not match at the top level.
TEST(ResponseModelsTest, MatchFieldTakesExactNamesOnly) {
  EXPECT_EQ(IndexMeta::match_field("database"), IndexMeta::Field::kDatabase);
  EXPECT_EQ(IndexMeta::match_field("status"), IndexMeta::Field::kStatus);
  EXPECT_EQ(IndexMetaDatabase::match_field("source_collection"),
            IndexMetaDatabase::Field::kSourceCollection);
  EXPECT_EQ(IndexMetaDatabase::match_field("metadata_config"),
            IndexMetaDatabase::Field::kMetadataConfig);
  EXPECT_EQ(IndexMetaDatabaseIndexConfig::match_field("k_bits"),
            IndexMetaDatabaseIndexConfig::Field::kKBits);
  EXPECT_EQ(IndexMetaDatabaseMetadataConfig::match_field("indexed"),
            IndexMetaDatabaseMetadataConfig::Field::kIndexed);
  EXPECT_EQ(IndexMetaStatus::match_field("state"), IndexMetaStatus::Field::kState);
  EXPECT_EQ(CollectionMeta::match_field("vector_count"), CollectionMeta::Field::kVectorCount);
  for (const char* key : {"", "Database", "database ", " status", "name"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(IndexMeta::match_field(key).has_value());
  }
  // The view is five bytes long with a NUL at the end, so the lookup compares the full length and
  // does not stop at the terminator.
  EXPECT_FALSE(IndexMetaDatabase::match_field(std::string_view("name\0", 5)).has_value());
  EXPECT_FALSE(CollectionMeta::match_field("source").has_value());
}

TEST(ResponseModelsTest, NestedDecodersStandAlone) {
  // Each nested model can decode alone from a JSON node that has already been read; a body that
  // does not fit gives an empty optional.
  const auto tree = json::read(R"([[],{"k_bits":-3},{"indexed":["a"]},[1]])");
  ASSERT_TRUE(tree.ok());
  const auto& items = *tree.value().as_array();
  EXPECT_FALSE(IndexMetaDatabaseIndexConfig::deserialize(items[0]).has_value());  // 0 of 2
  EXPECT_EQ(IndexMetaDatabaseIndexConfig::deserialize(items[1]),
            (IndexMetaDatabaseIndexConfig{-3, std::nullopt}));
  EXPECT_EQ(IndexMetaDatabaseMetadataConfig::deserialize(items[2]),
            (IndexMetaDatabaseMetadataConfig{std::vector<std::string>{"a"}}));
  // [1] is a one-slot array whose slot is a number, not a list of strings, so the metadata config
  // refuses it. The status model refuses it because three slots are needed.
  EXPECT_FALSE(IndexMetaDatabaseMetadataConfig::deserialize(items[3]).has_value());
  EXPECT_FALSE(IndexMetaStatus::deserialize(items[3]).has_value());
}

}  // namespace
}  // namespace larkspan::index_service
