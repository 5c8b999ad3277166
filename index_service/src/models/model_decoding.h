// How the response models read a tree node: the field kinds and the object and array forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "larkspan/index_service/json/node.h"

namespace larkspan::index_service::model_decoding {

// Each sets `field` from a node that is not null and says whether the node was of the kind.
bool decode_text(const json::Node& node, std::optional<std::string>& field);
bool decode_i32(const json::Node& node, std::optional<std::int32_t>& field);
bool decode_bool(const json::Node& node, std::optional<bool>& field);
bool decode_text_list(const json::Node& node, std::optional<std::vector<std::string>>& field);

template <class Nested>
bool decode_nested(const json::Node& node, std::optional<Nested>& field) {
  field = Nested::deserialize(node);
  return field.has_value();
}

// A model from an object (fields by key, each at most once, unknown keys skipped unread) or from
// an array (one element per field, in declaration order, exactly as many). A null leaves its
// field absent. `assign(model, field, node)` decodes one non-null value by the field's kind;
// Model::Field lists the fields in declaration order and Model::kFieldCount counts them.
template <class Model, class Assign>
std::optional<Model> decode_model(const json::Node& node, Assign assign) {
  using Field = typename Model::Field;
  constexpr std::size_t kCount = Model::kFieldCount;
  Model model;
  if (const json::Node::Object* members = node.as_object()) {
    std::array<bool, kCount> seen{};
    for (const json::Member& member : *members) {
      const std::optional<Field> field = Model::match_field(member.key);
      if (!field.has_value()) continue;
      const auto index = static_cast<std::size_t>(*field);
      if (seen[index]) return std::nullopt;
      seen[index] = true;
      if (member.value.is_null()) continue;
      if (!assign(model, *field, member.value)) return std::nullopt;
    }
    return model;
  }
  if (const json::Node::Array* items = node.as_array()) {
    if (items->size() != kCount) return std::nullopt;
    for (std::size_t index = 0; index < kCount; ++index) {
      const json::Node& item = (*items)[index];
      if (item.is_null()) continue;
      if (!assign(model, static_cast<Field>(index), item)) return std::nullopt;
    }
    return model;
  }
  return std::nullopt;
}

}  // namespace larkspan::index_service::model_decoding
