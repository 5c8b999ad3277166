// A model's field table: each field's JSON key and member, in the model's key order. One table
// serves both the decoder and the writer of a model; a member's type gives its JSON kind.
#pragma once

#include <optional>
#include <string_view>

#include "larkspan/index_service/json/node.h"

namespace larkspan::index_service {

template <class Model, class T>
struct ModelField {
  std::string_view key;
  T Model::*member;
};
template <class Model, class T>
ModelField(std::string_view, T Model::*) -> ModelField<Model, T>;

}  // namespace larkspan::index_service

// In a decoded model (one with fields(), a Field enum in table order and kFieldCount): the field
// named by a key, and the model from an object or an array. Defined by LARKSPAN_MODEL_DECODER.
#define LARKSPAN_DECODED_MODEL(Model)                            \
  static std::optional<Field> match_field(std::string_view key); \
  static std::optional<Model> deserialize(const ::larkspan::index_service::json::Node& node);
