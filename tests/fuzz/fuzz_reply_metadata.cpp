// libFuzzer target: a query match's metadata, read the fast way and the general way.
//
// The input is a ScoredVector. Its decoder, which keeps the metadata as checked bytes and reads
// the plain form in one pass, must agree with a decoder that builds the Struct: the same error
// text, or the same Struct. The SDK's conversion of the match must give what the conversion of
// that Struct gives: the same map, or the same error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "larkspan/client_sdk/utils/record_conversions.h"
#include "larkspan/proto/messages.h"

namespace {

using namespace larkspan;
using proto::Field;

// ScoredVector as it was read before: the metadata as a Struct.
struct StructMatch {
  static constexpr std::string_view kName = "ScoredVector";

  std::string id;
  float score = 0;
  std::vector<float> values;
  std::optional<proto::Struct> metadata;
  std::optional<proto::SparseValues> sparse_values;

  static constexpr auto fields() {
    return std::tuple{Field{1, "id", &StructMatch::id}, Field{2, "score", &StructMatch::score},
                      Field{3, "values", &StructMatch::values},
                      Field{4, "metadata", &StructMatch::metadata},
                      Field{5, "sparse_values", &StructMatch::sparse_values}};
  }
  LARKSPAN_PROTO_TABLE_MESSAGE(StructMatch)
};

// Encodings compare every key and the bits of every number, NaNs included.
std::string encoding_of(const proto::Struct& fields) {
  std::string out;
  proto::encode_fields(out, [&](proto::FieldSink& sink) { fields.encode_raw(sink); });
  return out;
}
std::string encoding_of(const MetadataMap& map) {
  std::string out;
  proto::encode_fields(
      out, [&](proto::FieldSink& sink) { conversions::write_metadata_fields(sink, map); });
  return out;
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto fast = proto::ScoredVector::decode(bytes);
  auto general = StructMatch::decode(bytes);
  require(fast.ok() == general.ok());
  if (!fast.ok()) {
    require(fast.error().to_string() == general.error().to_string());
    return 0;
  }
  require(fast->metadata.has_value() == general->metadata.has_value());
  if (!fast->metadata) return 0;
  auto again = fast->metadata->decode();
  require(again.ok() && encoding_of(again.value()) == encoding_of(*general->metadata));

  QueryResult converted;
  auto taken = conversions::take_query_result(fast.value(), converted);
  // The Struct converted as a fetched vector's metadata, which the SDK holds as a Struct.
  proto::Vector holder;
  holder.metadata = std::move(general->metadata);
  auto expected = conversions::proto_vector_to_vector(std::move(holder));
  require(taken.ok() == expected.ok());
  if (!taken.ok()) {
    require(taken.error().to_string() == expected.error().to_string());
    return 0;
  }
  require(converted.metadata.has_value() && expected->metadata.has_value() &&
          encoding_of(conversions::read_metadata(*converted.metadata)) ==
              encoding_of(*expected->metadata));
  return 0;
}
