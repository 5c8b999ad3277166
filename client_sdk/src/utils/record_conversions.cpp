// Records to messages and back; metadata trees are rebuilt entry by entry.
#include "larkspan/client_sdk/utils/record_conversions.h"

#include <utility>

#include "larkspan/client_sdk/data_types/metadata_walk.h"
#include "larkspan/common/frame_stack.h"
#include "plain_metadata.h"

namespace larkspan::conversions {
namespace {

// Builds the Struct of a metadata tree where it stays: each Value is made in its map or list
// first, then given its kind.
class StructBuilder {
 public:
  explicit StructBuilder(proto::Struct& root) { levels_.push(Level{&root.fields, nullptr}); }

  void entry(const std::string& key) {
    auto& fields = *levels_.top().fields;
    // Keys come in the same order as the Struct keeps them.
    slot_ = &fields.emplace_hint(fields.end(), key, proto::Value{})->second;
  }
  void item() { slot_ = &levels_.top().values->emplace_back(); }
  void end_entry() {}
  void end_item() {}
  void leaf(const MetadataValue& value) {
    if (const auto* text = value.get_if<MetadataValue::StringVal>()) {
      slot_->kind = text->value;
    } else if (const auto* flag = value.get_if<MetadataValue::BoolVal>()) {
      slot_->kind = flag->value;
    } else if (const auto* number = value.get_if<MetadataValue::NumberVal>()) {
      slot_->kind = number->value;
    }
  }
  void begin_map(const MetadataMap& /*entries*/) {
    levels_.push(Level{&slot_->kind.emplace<proto::Struct>().fields, nullptr});
  }
  void end_map() { levels_.pop(); }
  void begin_list(const std::vector<MetadataValue>& items) {
    auto& values = slot_->kind.emplace<proto::ListValue>().values;
    // Reserved whole, so that the Values made in it stay where they are.
    values.reserve(items.size());
    levels_.push(Level{nullptr, &values});
  }
  void end_list() { levels_.pop(); }

 private:
  // The map or list being filled.
  struct Level {
    decltype(proto::Struct::fields)* fields;
    std::vector<proto::Value>* values;
  };

  FrameStack<Level, 8> levels_;
  proto::Value* slot_ = nullptr;
};

}  // namespace

proto::Struct metadata_to_struct(const MetadataMap& map) {
  proto::Struct out;
  walk_metadata(map, StructBuilder(out));
  return out;
}

proto::SparseValues sparse_values_to_proto(SparseValues sparse) {
  proto::SparseValues out;
  out.indices = std::move(sparse.indices);
  out.values = std::move(sparse.values);
  return out;
}

namespace {

// A reply's metadata Struct turned into a MetadataMap from the innermost level out, without
// recursion, taking the Struct apart on the way. Each entry is taken out of its map (its key
// moved, its node freed) before its converted twin is made, so that the allocator hands the
// freed node straight back.
class MetadataTaker {
 public:
  SdkResult<MetadataMap> take(proto::Struct& root) {
    levels_.push(Level{true, std::move(root.fields)});
    for (;;) {
      Level& level = levels_.top();
      proto::Value taken;
      proto::Value* value = nullptr;
      if (level.is_map && !level.fields.empty()) {
        auto node = level.fields.extract(level.fields.begin());
        level.key = std::move(node.key());
        taken = std::move(node.mapped());
        value = &taken;
      } else if (!level.is_map && level.next < level.values.size()) {
        value = &level.values[level.next++];
      }
      if (value == nullptr) {
        if (levels_.size() == 1) return std::move(level.map);
        MetadataValue made = level.is_map
                                 ? MetadataValue(MetadataValue::DictVal{std::move(level.map)})
                                 : MetadataValue(MetadataValue::ListVal{std::move(level.list)});
        levels_.pop();
        add(std::move(made));
        continue;
      }
      auto& kind = value->kind;
      if (std::holds_alternative<std::monostate>(kind)) return err(refusal("empty"));
      if (std::holds_alternative<proto::NullValue>(kind)) return err(refusal("None"));
      if (auto* number = std::get_if<double>(&kind)) {
        add(MetadataValue::NumberVal{*number});
      } else if (auto* text = std::get_if<std::string>(&kind)) {
        add(MetadataValue::StringVal{std::move(*text)});
      } else if (auto* flag = std::get_if<bool>(&kind)) {
        add(MetadataValue::BoolVal{*flag});
      } else if (auto* list = std::get_if<proto::ListValue>(&kind)) {
        Level nested{false, {}, std::move(list->values)};
        nested.list.reserve(nested.values.size());
        levels_.push(std::move(nested));
      } else {
        levels_.push(Level{true, std::move(std::get<proto::Struct>(kind).fields)});
      }
    }
  }

 private:
  // A Struct's entries or a ListValue's values being taken, and what they have become so far.
  struct Level {
    bool is_map = false;
    decltype(proto::Struct::fields) fields{};
    std::vector<proto::Value> values{};
    std::size_t next = 0;
    MetadataMap map{};
    std::vector<MetadataValue> list{};
    std::string key{};  // the key of the entry being taken
  };

  void add(MetadataValue value) {
    Level& level = levels_.top();
    if (level.is_map) {
      level.map.emplace_hint(level.map.end(), std::move(level.key), std::move(value));
    } else {
      level.list.push_back(std::move(value));
    }
  }

  // A value with no metadata form, named from the innermost level outwards, under the key of
  // the metadata's entry that holds it.
  SdkError refusal(const char* found) {
    std::string found_type = found;
    for (std::size_t depth = levels_.size() - 1; depth > 0; --depth) {
      found_type += levels_.at(depth).is_map ? " value in a dict" : " value in a list";
    }
    return SdkError::UnsupportedMetadataValueForKey{std::move(levels_.at(0).key),
                                                    std::move(found_type)};
  }

  FrameStack<Level> levels_;
};

SdkResult<MetadataMap> take_metadata(proto::Struct& fields) {
  return MetadataTaker().take(fields);
}

// Straight from the bytes in the common form; any other form through the Struct that the
// decoder makes of them, so that merged forms and refusals come out as for every Struct.
SdkResult<MetadataMap> take_metadata(const proto::EncodedStruct& metadata) {
  if (auto plain = read_plain_metadata(metadata.bytes())) return std::move(*plain);
  auto decoded = metadata.decode();
  // Not met: the bytes were checked as the reply was decoded.
  if (!decoded.ok()) return err(SdkError(grpc::Status::internal(decoded.error().to_string())));
  return take_metadata(decoded.value());
}

SparseValues sparse_values_from_proto(proto::SparseValues sparse) {
  return SparseValues{std::move(sparse.indices), std::move(sparse.values)};
}

}  // namespace

SdkResult<Vector> proto_vector_to_vector(proto::Vector vector) {
  Vector out;
  if (vector.metadata) {
    LARKSPAN_TRY_ASSIGN(out.metadata, take_metadata(*vector.metadata));
  }
  out.id = std::move(vector.id);
  out.values = std::move(vector.values);
  if (vector.sparse_values)
    out.sparse_values = sparse_values_from_proto(std::move(*vector.sparse_values));
  return out;
}

SdkResult<void> take_query_result(proto::ScoredVector& match, QueryResult& out) {
  if (match.metadata && match.metadata->is_plain()) {
    const std::string_view bytes = match.metadata->bytes();
    out.metadata.emplace(std::move(*match.metadata).take_owner(), bytes);
  } else if (match.metadata) {
    // Merged forms and nulls: through the map, which refuses what has no metadata form.
    LARKSPAN_TRY_ASSIGN(const MetadataMap map, take_metadata(*match.metadata));
    out.metadata = encode_metadata(map);
  }
  out.id = std::move(match.id);
  out.score = match.score;
  if (!match.values.empty()) out.values = std::move(match.values);
  if (match.sparse_values)
    out.sparse_values = sparse_values_from_proto(std::move(*match.sparse_values));
  return Ok{};
}

}  // namespace larkspan::conversions
