// libFuzzer target: a query match's metadata, read the fast way and the general way.
//
// The input is a ScoredVector. Its decoder, which keeps the metadata as checked bytes and reads
// the plain form in one pass, must agree with a decoder that builds the Struct: the same error
// text, or the same Struct. The SDK's conversion of the match must give what the conversion of
// that Struct gives: the same map, or the same error. As the one match of a reply, the SDK's
// own read of the reply must give the records that the general decode and that conversion give.
// The flat entries read from the bytes must be those the walk of the plain form meets, whenever
// either finds the bytes flat.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "larkspan/client_sdk/utils/query_reply.h"
#include "larkspan/client_sdk/utils/record_conversions.h"
#include "larkspan/proto/messages.h"
#include "larkspan/proto/plain_struct.h"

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

// The entries that the walk meets, as the flat reader gives them; `nested` once a value nests.
struct FlatRecorder {
  using Map = std::vector<proto::plain_struct::FlatEntry>;
  using List = Map;
  using Value = proto::plain_struct::FlatEntry;
  static constexpr bool kChecksText = true;
  Map entries;
  bool nested = false;

  Value* entry(Map& map, std::string_view key) {
    map.push_back({});
    map.back().key = reinterpret_cast<const std::uint8_t*>(key.data());
    map.back().key_size = key.size();
    return &map.back();
  }
  Value& element(List& list) { return *entry(list, {}); }
  void number(Value& value, double number) {
    value.kind = proto::plain_struct::kNumberKey;
    value.number = number;
  }
  void text(Value& value, std::string_view text) {
    value.kind = proto::plain_struct::kStringKey;
    value.text = reinterpret_cast<const std::uint8_t*>(text.data());
    value.text_size = text.size();
  }
  void boolean(Value& value, bool flag) {
    value.kind = proto::plain_struct::kBoolKey;
    value.number = flag ? 1 : 0;
  }
  Map& dict(Value&) { return nest(); }
  List& list(Value&) { return nest(); }
  // Nested levels each in a place of their own, which later ones never move.
  Map& nest() {
    nested = true;
    return nests.emplace_back();
  }
  std::deque<Map> nests;
};

bool same_entry(const proto::plain_struct::FlatEntry& a, const proto::plain_struct::FlatEntry& b) {
  if (a.key_view() != b.key_view() || a.kind != b.kind) return false;
  if (a.kind == proto::plain_struct::kStringKey) return a.text_view() == b.text_view();
  return std::bit_cast<std::uint64_t>(a.number) == std::bit_cast<std::uint64_t>(b.number);
}

// Flat bytes read by the flat reader exactly as the walk reads them.
void check_flat_entries(std::string_view bytes) {
  std::array<proto::plain_struct::FlatEntry, proto::plain_struct::kMostFlatEntries> flat;
  std::size_t count = 0;
  const bool read = proto::plain_struct::read_flat_entries(bytes, flat.data(), flat.size(), count);
  FlatRecorder recorder;
  const bool walked =
      proto::walk_plain_struct(bytes, proto::DecodeContext{64}, recorder, recorder.entries);
  const bool flat_walk = walked && !recorder.nested && recorder.entries.size() <= flat.size();
  require(read == flat_walk);
  if (!read) return;
  require(count == recorder.entries.size());
  for (std::size_t i = 0; i < count; ++i) require(same_entry(flat[i], recorder.entries[i]));
}

// A reply whose one match is `match`.
std::string reply_of(std::span<const std::uint8_t> match) {
  std::string out = "\x12";
  for (std::size_t length = match.size();; length >>= 7) {
    if (length < 0x80) {
      out += static_cast<char>(length);
      break;
    }
    out += static_cast<char>((length & 0x7f) | 0x80);
  }
  out.append(reinterpret_cast<const char*>(match.data()), match.size());
  return out;
}

// Every field, floats and metadata numbers by their bits.
std::string encoding_of(const QueryResult& r) {
  auto bits = [](float value) { return std::to_string(std::bit_cast<std::uint32_t>(value)); };
  std::string out = r.id + "|" + bits(r.score) + "|";
  if (r.values) {
    for (float value : *r.values) out += bits(value) + ",";
  } else {
    out += "none";
  }
  if (r.sparse_values) {
    out += "|";
    for (auto index : r.sparse_values->indices) out += std::to_string(index) + ",";
    for (float value : r.sparse_values->values) out += bits(value) + ",";
  }
  if (r.metadata) out += "|" + encoding_of(conversions::read_metadata(*r.metadata));
  return out;
}

// The reply read by the SDK agrees with the general decode and take_query_result.
void check_query_reply(std::span<const std::uint8_t> match) {
  const std::string reply = reply_of(match);
  auto general =
      proto::decode_table_message<proto::QueryResponse>(proto::Reader(proto::as_bytes(reply)));
  auto direct = conversions::decode_query_reply(reply);
  require(direct.ok() == general.ok());
  if (!general.ok()) {
    require(direct.error() == general.error().to_string());
    return;
  }
  std::vector<QueryResult> expected;
  for (auto& m : general->matches) {
    auto taken = conversions::take_query_result(m, expected.emplace_back());
    if (!taken.ok()) {
      auto results = conversions::query_results(std::move(direct).value());
      require(!results.ok() && results.error().to_string() == taken.error().to_string());
      return;
    }
  }
  auto results = conversions::query_results(std::move(direct).value());
  require(results.ok() && results->size() == expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    require(encoding_of((*results)[i]) == encoding_of(expected[i]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  check_query_reply(bytes);
  auto fast = proto::ScoredVector::decode(bytes);
  auto general = StructMatch::decode(bytes);
  require(fast.ok() == general.ok());
  if (!fast.ok()) {
    require(fast.error().to_string() == general.error().to_string());
    return 0;
  }
  require(fast->metadata.has_value() == general->metadata.has_value());
  if (!fast->metadata) return 0;
  check_flat_entries(fast->metadata->bytes());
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
