// The eighteen untagged response enums: which variant each body decodes to, and reader errors.
#include "larkspan/index_service/models/operation_enums.h"

#include <gtest/gtest.h>

#include <string>

#include "index_service/enum_outcome.h"

namespace larkspan::index_service {
namespace {

using testing::all_enums;

// The nine error enums, which share the Unrecognized fallback tested below.
const char* const kErrorEnums[] = {
    "CreateIndexError",      "DeleteIndexError",     "ListIndexesError",
    "DescribeIndexError",    "ConfigureIndexError",  "CreateCollectionError",
    "DeleteCollectionError", "ListCollectionsError", "DescribeCollectionError",
};
// The five success enums whose payload is a single string.
const char* const kTextSuccessEnums[] = {
    "CreateIndexSuccess",      "DeleteIndexSuccess",      "ConfigureIndexSuccess",
    "CreateCollectionSuccess", "DeleteCollectionSuccess",
};

// An empty array, with any whitespace around or inside it, decodes to the status variant:
// Status400 for the two create errors and Status404 for the others; the two list errors take no
// status variant, so [] stays Unrecognized with its compact text.
TEST(OperationEnumsTest, AnEmptyArrayIsTheFirstStatusVariantListed) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"CreateIndexError", "Status400"},           {"CreateCollectionError", "Status400"},
      {"ConfigureIndexError", "Status404"},        {"DeleteIndexError", "Status404"},
      {"DescribeIndexError", "Status404"},         {"DeleteCollectionError", "Status404"},
      {"DescribeCollectionError", "Status404"},    {"ListIndexesError", "Unrecognized:[]"},
      {"ListCollectionsError", "Unrecognized:[]"},
  };
  for (const auto& c : cases) {
    for (const char* body : {"[]", " [ \n\t] \r\n"}) {
      SCOPED_TRACE(std::string(c.name) + " " + body);
      // all_enums maps an enum name to a decoder whose output is the variant name, a colon and the
      // compact body.
      EXPECT_EQ(all_enums().at(c.name)(body), c.expected);
    }
  }
}

// Any other body becomes Unrecognized, including [0] and [[]]; the kept object is written
// compactly, so "code" sorts before "message".
TEST(OperationEnumsTest, ErrorEnumsTakeAnythingElseAsUnrecognized) {
  const struct {
    const char* body;
    const char* expected;
  } cases[] = {
      {"null", "Unrecognized:null"},
      {"{}", "Unrecognized:{}"},
      {"[0]", "Unrecognized:[0]"},
      {"[[]]", "Unrecognized:[[]]"},
      {R"("not found")", R"(Unrecognized:"not found")"},
      {R"({"message":"x","code":404})", R"(Unrecognized:{"code":404,"message":"x"})"},
  };
  for (const char* name : kErrorEnums) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + c.body);
      EXPECT_EQ(all_enums().at(name)(c.body), c.expected);
    }
  }
}

TEST(OperationEnumsTest, TextSuccessEnumsTakeEveryString) {
  const struct {
    const char* body;
    const char* expected;
  } cases[] = {
      {R"("")", R"(Payload:"")"},
      {R"( "index created" )", R"(Payload:"index created")"},
      {R"("a\n\u00e9")", "Payload:\"a\\n\xc3\xa9\""},
      {"null", "Unrecognized:null"},
      {R"({"b":1,"a":2})", R"(Unrecognized:{"a":2,"b":1})"},
      {"[]", "Unrecognized:[]"},
      {R"(["x"])", R"(Unrecognized:["x"])"},
      {"12", "Unrecognized:12"},
      {"true", "Unrecognized:true"},
  };
  for (const char* name : kTextSuccessEnums) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + c.body);
      EXPECT_EQ(all_enums().at(name)(c.body), c.expected);
    }
  }
}

// An array whose elements are all strings is the Payload with order and duplicates kept as sent; a
// single null, number or nested array among the elements sends the whole body to Unrecognized.
TEST(OperationEnumsTest, ListSuccessEnumsTakeArraysOfStringsOnly) {
  const struct {
    const char* body;
    const char* expected;
  } cases[] = {
      {"[]", "Payload:[]"},
      {R"(["b","a","b",""])", R"(Payload:["b","a","b",""])"},
      {R"(["caf\u00e9","x\"y"])", "Payload:[\"caf\xc3\xa9\",\"x\\\"y\"]"},
      {R"(["a",null])", R"(Unrecognized:["a",null])"},
      {R"(["a",1])", R"(Unrecognized:["a",1])"},
      {R"([["a"]])", R"(Unrecognized:[["a"]])"},
      {R"("a")", R"(Unrecognized:"a")"},
      {R"({"databases":["a"]})", R"(Unrecognized:{"databases":["a"]})"},
      {"null", "Unrecognized:null"},
  };
  for (const char* name : {"ListIndexesSuccess", "ListCollectionsSuccess"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + c.body);
      EXPECT_EQ(all_enums().at(name)(c.body), c.expected);
    }
  }
}

// Every decoder fails only with a reader error, written as "error: " and the reader's text; a body
// of the wrong shape is never a failure.
TEST(OperationEnumsTest, OnlyTheReaderMakesADecoderFail) {
  const struct {
    std::string body;
    std::string expected;
  } cases[] = {
      {"", "error: unexpected end of input at line 1 column 1"},
      {"not json", "error: syntax error at line 1 column 2"},
      {"[] x", "error: trailing characters at line 1 column 4"},
      {R"("done" "again")", "error: trailing characters at line 1 column 14"},
      {std::string(128, '[') + std::string(128, ']'),
       "error: nesting deeper than 127 levels at line 1 column 128"},
  };
  // Runs every case through each registered decoder.
  for (const auto& [name, decode] : all_enums()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(name + " " + c.body.substr(0, 20));
      EXPECT_EQ(decode(c.body), c.expected);
    }
  }
  // 127 levels are read, and decode as Unrecognized wherever no typed variant takes them.
  const std::string deepest = std::string(127, '[') + std::string(127, ']');
  // At 127 levels the body is read, and with no typed variant for it the whole text is kept as
  // Unrecognized.
  EXPECT_EQ(all_enums().at("DescribeIndexError")(deepest), "Unrecognized:" + deepest);
}

TEST(OperationEnumsTest, DescribeSuccessHoldsTheModel) {
  // The describe success enum decodes an object into its model: nested database and status objects
  // fill optional members, and get_if returns null unless the decoded variant is the Payload.
  const auto index = DescribeIndexSuccess::deserialize(
      R"({"database":{"name":"films","dimension":8},"status":{"state":"Ready"}})");
  ASSERT_TRUE(index.ok());
  const auto* payload = index.value().get_if<DescribeIndexSuccess::Payload>();
  ASSERT_NE(payload, nullptr);
  ASSERT_TRUE(payload->value.database.has_value());
  EXPECT_EQ(payload->value.database->name, "films");
  EXPECT_EQ(payload->value.database->dimension, 8);
  EXPECT_EQ(payload->value.status->state, "Ready");

  const auto collection = DescribeCollectionSuccess::deserialize(R"({"name":"c","size":10})");
  ASSERT_TRUE(collection.ok());
  const auto* meta = collection.value().get_if<DescribeCollectionSuccess::Payload>();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->value.name, "c");
  EXPECT_EQ(meta->value.size, 10);
  // A decoded Payload is not also Unrecognized.
  EXPECT_FALSE(collection.value().is<Unrecognized>());
}

}  // namespace
}  // namespace larkspan::index_service
