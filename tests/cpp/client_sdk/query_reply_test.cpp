// A Query reply read for the SDK: on every layout, read straight into records or not, the
// records (or the error) are what the general decoder and take_query_result make of it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "larkspan/client_sdk/utils/query_reply.h"
#include "larkspan/client_sdk/utils/record_conversions.h"
#include "larkspan/proto/message_codec.h"
#include "proto/metadata_bytes.h"
#include "proto/reply_bytes.h"

namespace larkspan {
namespace {

using namespace proto::testing;

// `floats` must already be encoded fixed32 bytes; record only frames them.
std::string packed(std::string_view floats) {
  return record(0x1a, floats);
}
std::string metadata(std::string_view struct_contents) {
  return record(0x22, struct_contents);
}

// Floats are compared by their bit pattern, so NaN and signed zeros are compared exactly.
std::string bits(float value) {
  return std::to_string(std::bit_cast<std::uint32_t>(value));
}

// Every field of the records: floats by their bits, metadata by the map's encoding.
std::string shape(const std::vector<QueryResult>& results) {
  std::string out;
  for (const QueryResult& r : results) {
    out += "[id=" + r.id + " score=" + bits(r.score);
    if (r.values) {
      out += " values=";
      for (float value : *r.values) out += bits(value) + ",";
    }
    if (r.sparse_values) {
      out += " sparse=";
      for (auto index : r.sparse_values->indices) out += std::to_string(index) + ",";
      for (float value : r.sparse_values->values) out += bits(value) + ",";
    }
    if (r.metadata) {
      out += " metadata=";
      proto::encode_fields(out, [&](proto::FieldSink& sink) {
        conversions::write_metadata_fields(sink, conversions::read_metadata(*r.metadata));
      });
    }
    out += "]";
  }
  return out;
}

// As the SDK converted every reply before it read any itself.
std::string general_outcome(const std::string& bytes) {
  auto decoded = proto::QueryResponse::decode(proto::as_bytes(bytes));
  if (!decoded.ok()) return "decode error: " + decoded.error().to_string();
  std::vector<QueryResult> results;
  for (auto& m : decoded.value().matches) {
    // emplace_back adds a default record that take_query_result fills from the match.
    auto taken = conversions::take_query_result(m, results.emplace_back());
    if (!taken.ok()) return "error: " + taken.error().to_string();
  }
  return shape(results);
}

// decode_query_reply reports its error as a string, which is joined directly. query_results then
// turns the decoded reply into records or an SdkError.
std::string sdk_outcome(const std::string& bytes) {
  auto decoded = conversions::decode_query_reply(bytes);
  if (!decoded.ok()) return "decode error: " + decoded.error();
  auto results = conversions::query_results(std::move(decoded).value());
  if (!results.ok()) return "error: " + results.error().to_string();
  return shape(results.value());
}

// The SDK path must give the same text as the general path in every case, so refused replies must
// fail in the same way and with the same message.
TEST(QueryReplyTest, RecordsAsTheGeneralDecoderGivesThem) {
  const std::string drama =
      metadata(entry("genre", string_kind("drama")) + entry("year", number_kind(2020)));
  const std::string cases[] = {
      // Read straight into records.
      match(id("v0") + score(0.5f) + drama) + match(id("v1") + score(0.25f) + drama) +
          record(0x1a, "ns"),
      "",
      match(""),
      match(drama + score(1) + id("a")) + match(id("b")),
      match(id("a") + packed(fixed32(1) + fixed32(2)) + "\x1d" + fixed32(3)),
      match(id("no values") + packed("")),
      match(id("a") + metadata("")),
      match(metadata(entry("k", string_kind(std::string(70000, 'x'))))) + match(drama),
      // Through the general decoder.
      match(metadata(entry("a", bool_kind(true))) + drama),
      match(id("a") + metadata(entry("k", number_kind(1)) + entry("k", null_kind()))),
      match(id("a") + metadata(entry("k", null_kind()))),
      match(id("a") + "\x30\x01") + match(id("b") + drama),
      match(id("a") + record(0x2a, record(0x0a, std::string("\x01\x02", 2)) +
                                       record(0x12, fixed32(0.5f) + fixed32(1.5f)))),
      record(0x0a, match(id("deprecated"))),
      // Refused.
      match(id("\xff")),
      "\x12\x05\x0a\x01",
      match(packed(std::string("\x00\x00\x80\x3f\x00", 5))),
  };
  for (const auto& bytes : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    EXPECT_EQ(sdk_outcome(bytes), general_outcome(bytes));
  }
}

// The records must not refer into the reply's bytes. Zeroing the reply between decode_query_reply
// and query_results must leave the result unchanged.
TEST(QueryReplyTest, MetadataOutlivesTheReply) {
  std::string bytes = match(id("a") + metadata(entry("k", bool_kind(false)))) + match(id("b"));
  auto decoded = conversions::decode_query_reply(bytes);
  ASSERT_TRUE(decoded.ok());
  const std::string before = sdk_outcome(bytes);
  bytes.assign(bytes.size(), '\0');
  // The decoded reply is moved into query_results after the source bytes have been overwritten.
  auto results = conversions::query_results(std::move(decoded).value());
  ASSERT_TRUE(results.ok());
  EXPECT_EQ(shape(results.value()), before);
}

}  // namespace
}  // namespace larkspan
