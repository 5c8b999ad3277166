// Reply metadata in its plain form, read from the wire without a Struct on the way.
#include "plain_metadata.h"

#include <tuple>
#include <utility>

#include "larkspan/client_sdk/utils/record_conversions.h"
#include "larkspan/proto/plain_struct.h"

namespace larkspan::conversions {
namespace {

// Builds every value where it stays (a MetadataValue moves out of line): a map node or list
// element is made first, holding a placeholder, and its kind set in place.
struct MetadataBuilder {
  using Map = MetadataMap;
  using List = std::vector<MetadataValue>;
  using Value = MetadataValue;
  // Checked as the reply was decoded.
  static constexpr bool kChecksText = false;

  static Value* entry(Map& map, std::string_view key) {
    // At the end when the keys come in order, as encoders write them.
    auto place = map.end();
    if (!map.empty() && !(std::prev(place)->first < key)) {
      place = map.lower_bound(std::string(key));
      // A key given again: its last value counts, as decoders take a map's entries.
      if (place != map.end() && place->first == key) {
        place->second = MetadataValue::BoolVal{};
        return &place->second;
      }
    }
    auto stored = map.emplace_hint(place, std::piecewise_construct, std::forward_as_tuple(key),
                                   std::forward_as_tuple(MetadataValue::BoolVal{}));
    return &stored->second;
  }
  static Value& element(List& list) { return list.emplace_back(MetadataValue::BoolVal{}); }
  static void number(Value& value, double number) {
    value.variant().emplace<MetadataValue::NumberVal>(MetadataValue::NumberVal{number});
  }
  static void text(Value& value, std::string_view text) {
    value.variant().emplace<MetadataValue::StringVal>().value.assign(text);
  }
  static void boolean(Value& value, bool flag) {
    value.variant().emplace<MetadataValue::BoolVal>(MetadataValue::BoolVal{flag});
  }
  static Map& dict(Value& value) { return value.variant().emplace<MetadataValue::DictVal>().value; }
  static List& list(Value& value) {
    return value.variant().emplace<MetadataValue::ListVal>().value;
  }
};

}  // namespace

std::optional<MetadataMap> read_plain_metadata(std::string_view struct_contents) {
  MetadataMap out;
  MetadataBuilder builder;
  if (!proto::walk_plain_struct(struct_contents, proto::DecodeContext{}, builder, out)) {
    return std::nullopt;
  }
  return out;
}

MetadataMap read_metadata(const EncodedMetadata& metadata) {
  // Plain, as the record holds them: the walk does not fail.
  return read_plain_metadata(metadata.bytes()).value_or(MetadataMap{});
}

EncodedMetadata encode_metadata(const MetadataMap& map) {
  std::string contents;
  proto::encode_fields(contents, [&](proto::FieldSink& sink) { write_metadata_fields(sink, map); });
  return EncodedMetadata(std::move(contents));
}

}  // namespace larkspan::conversions

namespace larkspan {

bool operator==(const EncodedMetadata& a, const EncodedMetadata& b) {
  return conversions::read_metadata(a) == conversions::read_metadata(b);
}

}  // namespace larkspan
