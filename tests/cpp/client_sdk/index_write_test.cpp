// index::Index::update and the three deletes against the gRPC fake: the bytes each sends, and
// statuses.
#include <gtest/gtest.h>

#include "client_sdk/index_fixture.h"
#include "larkspan/client_sdk/utils/record_conversions.h"

namespace larkspan::testing {
namespace {

using VoidCall = std::function<asio::awaitable<SdkResult<void>>(index::Index&)>;

// A map holding a mixed list and a nested dict, so update's metadata goes through nested
// conversion.
MetadataMap nested_metadata() {
  return MetadataMap{
      {"tags",
       MetadataValue::ListVal{{MetadataValue::StringVal{"a"}, MetadataValue::BoolVal{true}}}},
      {"inner", MetadataValue::DictVal{{{"n", MetadataValue::NumberVal{1.5}}}}},
  };
}

// Each case pairs a call with its method path and the exact bytes expected. Where the bytes are
// not written out, they come from a reference message built with the proto types and encoded().
TEST_F(IndexTest, UpdateAndDeleteSendTheirFields) {
  struct Case {
    const char* name;
    VoidCall call;
    const char* path;
    std::string expected;
  };
  // The reference for the update with every part: id, values, converted metadata, namespace and
  // sparse values.
  proto::UpdateRequest full;
  full.id = "id1";
  full.values = {1.0f, 2.0f};
  full.set_metadata = conversions::metadata_to_struct(nested_metadata());
  full.namespace_ = "ns";
  full.sparse_values = proto::SparseValues{{9}, {0.5f}};
  // Metadata and sparse values are present but empty here, and they must still be sent. Empty
  // values, by contrast, yield the same bytes as the id-only case.
  proto::UpdateRequest empty_parts;
  empty_parts.id = "id1";
  empty_parts.set_metadata = proto::Struct{};
  empty_parts.sparse_values = proto::SparseValues{};
  proto::DeleteRequest by_ids;
  // Ids are sent as given, including the empty one and the duplicate.
  by_ids.ids = {"b", "", "b"};
  by_ids.namespace_ = "ns";
  proto::DeleteRequest empty_filter;
  // A filter that is present but empty. It differs from the absent filter, whose bytes equal those
  // of deleting no ids.
  empty_filter.filter = proto::Struct{};
  const Case cases[] = {
      {"update with everything",
       [](index::Index& index) {
         return index.update("id1", std::vector<float>{1.0f, 2.0f}, SparseValues{{9}, {0.5f}},
                             nested_metadata(), "ns");
       },
       "/VectorService/Update", encoded(full)},
      {"update with the id alone",
       [](index::Index& index) {
         return index.update("id1", std::nullopt, std::nullopt, std::nullopt, "");
       },
       "/VectorService/Update", std::string("\x0a\x03id1", 5)},
      {"update with empty values is the same",
       [](index::Index& index) {
         return index.update("id1", std::vector<float>{}, std::nullopt, std::nullopt, "");
       },
       "/VectorService/Update", std::string("\x0a\x03id1", 5)},
      {"update with empty metadata and sparse values",
       [](index::Index& index) {
         return index.update("id1", std::nullopt, SparseValues{}, MetadataMap{}, "");
       },
       "/VectorService/Update", encoded(empty_parts)},
      {"update with no id",
       [](index::Index& index) {
         return index.update("", std::nullopt, std::nullopt, std::nullopt, "n");
       },
       "/VectorService/Update", std::string("\x22\x01n", 3)},
      {"delete ids as given",
       [](index::Index& index) {
         return index.delete_ids({"b", "", "b"}, "ns");
       },
       "/VectorService/Delete", encoded(by_ids)},
      {"delete no ids", [](index::Index& index) { return index.delete_ids({}, "ns"); },
       "/VectorService/Delete", std::string("\x1a\x02ns", 4)},
      {"delete by absent filter is the same",
       [](index::Index& index) { return index.delete_by_metadata(std::nullopt, "ns"); },
       "/VectorService/Delete", std::string("\x1a\x02ns", 4)},
      {"delete by empty filter",
       [](index::Index& index) { return index.delete_by_metadata(MetadataMap{}, ""); },
       "/VectorService/Delete", encoded(empty_filter)},
      {"delete all in the default namespace",
       [](index::Index& index) { return index.delete_all(""); }, "/VectorService/Delete",
       std::string("\x10\x01", 2)},
      {"delete all in a namespace", [](index::Index& index) { return index.delete_all("ns"); },
       "/VectorService/Delete", std::string("\x10\x01\x1a\x02ns", 6)},
  };
  auto index = open_index();
  // The plan is set once before the loop and answers each call, so every case succeeds.
  plan({{"reply_hex", ""}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run(c.call(index));
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    // last_request(path) gives the bytes the fake last received on that method path.
    EXPECT_EQ(last_request(c.path), c.expected);
  }
  // Pins the reference message itself to explicit bytes, so a wrong encoded() cannot hide a wrong
  // request.
  EXPECT_EQ(encoded(empty_filter), std::string("\x22\x00", 2));
}

// Code 7 reaches each caller as kPermissionDenied, with its message and trailing metadata kept.
// The same planned status answers all four calls.
TEST_F(IndexTest, UpdateAndDeleteStatusesAreKeptWhole) {
  const std::pair<const char*, VoidCall> calls[] = {
      {"update",
       [](index::Index& index) {
         return index.update("id", std::nullopt, std::nullopt, std::nullopt, "");
       }},
      {"delete", [](index::Index& index) { return index.delete_ids({"a"}, ""); }},
      {"delete by metadata",
       [](index::Index& index) { return index.delete_by_metadata(MetadataMap{}, ""); }},
      {"delete all", [](index::Index& index) { return index.delete_all(""); }},
  };
  auto index = open_index();
  plan({{"code", 7}, {"message", "read only"}, {"trailing_metadata", pairs({{"x-a", "b"}})}});
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    auto result = run(call(index));
    ASSERT_FALSE(result.ok());
    const auto* status = result.error().get_if<SdkError::GrpcStatus>();
    ASSERT_NE(status, nullptr) << result.error().to_string();
    EXPECT_EQ(status->status.code, grpc::StatusCode::kPermissionDenied);
    EXPECT_EQ(status->status.message, "read only");
    ASSERT_NE(status->status.metadata.find("x-a"), nullptr);
  }
}

}  // namespace
}  // namespace larkspan::testing
