// How the response models read a tree node: the field kinds and the object and array forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "larkspan/index_service/json/node.h"

namespace larkspan::index_service::model_decoding {

// Each sets `field` from a node that is not null and says whether the node was of the field's
// kind: text, a 32-bit integer, a boolean, a list of texts, or a nested model.
bool decode_value(const json::Node& node, std::optional<std::string>& field);
bool decode_value(const json::Node& node, std::optional<std::int32_t>& field);
bool decode_value(const json::Node& node, std::optional<bool>& field);
bool decode_value(const json::Node& node, std::optional<std::vector<std::string>>& field);

template <class Nested>
bool decode_value(const json::Node& node, std::optional<Nested>& field) {
  field = Nested::deserialize(node);
  return field.has_value();
}

// The field at `index` of the model's fields() table (in the order of Model::Field; the members'
// types give the kinds), decoded from a node that is not null.
template <class Model>
bool decode_field_at(std::size_t index, Model& model, const json::Node& node) {
  bool decoded = false;
  std::size_t at = 0;
  std::apply(
      [&](const auto&... field) {
        static_cast<void>(
            ((at++ == index && (decoded = decode_value(node, model.*field.member), true)) || ...));
      },
      Model::fields());
  return decoded;
}

// The field of that table named `key`.
template <class Model>
std::optional<typename Model::Field> match_field(std::string_view key) {
  static_assert(std::tuple_size_v<decltype(Model::fields())> == Model::kFieldCount);
  std::optional<typename Model::Field> found;
  std::size_t at = 0;
  std::apply(
      [&](const auto&... field) {
        static_cast<void>(
            ((field.key == key ? (found = static_cast<typename Model::Field>(at), true)
                               : (++at, false)) ||
             ...));
      },
      Model::fields());
  return found;
}

// A model from an object (fields by key, each at most once, unknown keys skipped unread) or from
// an array (one element per field, in declaration order, exactly as many). A null leaves its
// field absent. Model::match_field finds a key in the table and Model::kFieldCount counts its
// fields.
template <class Model>
std::optional<Model> decode_model(const json::Node& node) {
  constexpr std::size_t kCount = Model::kFieldCount;
  Model model;
  if (const json::Node::Object* members = node.as_object()) {
    std::array<bool, kCount> seen{};
    for (const json::Member& member : *members) {
      const auto field = Model::match_field(member.key);
      if (!field.has_value()) continue;
      const auto index = static_cast<std::size_t>(*field);
      if (seen[index]) return std::nullopt;
      seen[index] = true;
      if (member.value.is_null()) continue;
      if (!decode_field_at(index, model, member.value)) return std::nullopt;
    }
    return model;
  }
  if (const json::Node::Array* items = node.as_array()) {
    if (items->size() != kCount) return std::nullopt;
    for (std::size_t index = 0; index < kCount; ++index) {
      const json::Node& item = (*items)[index];
      if (item.is_null()) continue;
      if (!decode_field_at(index, model, item)) return std::nullopt;
    }
    return model;
  }
  return std::nullopt;
}

}  // namespace larkspan::index_service::model_decoding

// Model::match_field and Model::deserialize, from the model's fields() table.
#define LARKSPAN_MODEL_DECODER(Model)                                                          \
  std::optional<Model::Field> Model::match_field(std::string_view key) {                       \
    return ::larkspan::index_service::model_decoding::match_field<Model>(key);                 \
  }                                                                                            \
  std::optional<Model> Model::deserialize(const ::larkspan::index_service::json::Node& node) { \
    return ::larkspan::index_service::model_decoding::decode_model<Model>(node);               \
  }
