// How the request models write themselves: a member's JSON follows from its type, and a model's
// object lists its fields() table in order, leaving absent members out.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/object_writer.h"
#include "larkspan/index_service/json/writer.h"

namespace larkspan::index_service::model_writing {

inline void write_member(json::ObjectWriter& object, std::string_view key,
                         const std::string& value) {
  json::append_string(object.key(key), value);
}
inline void write_member(json::ObjectWriter& object, std::string_view key, std::int32_t value) {
  json::append_signed(object.key(key), value);
}
inline void write_member(json::ObjectWriter& object, std::string_view key, bool value) {
  object.key(key) += value ? "true" : "false";
}
inline void write_member(json::ObjectWriter& object, std::string_view key,
                         const std::vector<std::string>& values) {
  json::ArrayWriter list(object.key(key));
  for (const std::string& value : values) json::append_string(list.item(), value);
  list.close();
}
// A nested model writes its own object.
template <class Nested>
requires requires(const Nested& nested, std::string& out) {
  nested.serialize(out);
}
void write_member(json::ObjectWriter& object, std::string_view key, const Nested& nested) {
  nested.serialize(object.key(key));
}
// Absent: the key is left out.
template <class T>
void write_member(json::ObjectWriter& object, std::string_view key, const std::optional<T>& value) {
  if (value.has_value()) write_member(object, key, *value);
}
// Absent, or present as null, or present with a model.
template <class Nested>
void write_member(json::ObjectWriter& object, std::string_view key,
                  const std::optional<std::optional<Nested>>& value) {
  if (!value.has_value()) return;
  if (value->has_value()) {
    write_member(object, key, **value);
  } else {
    object.key(key) += "null";
  }
}

template <class Model>
void write_model(std::string& out, const Model& model) {
  json::ObjectWriter object(out);
  std::apply(
      [&](const auto&... field) { (write_member(object, field.key, model.*field.member), ...); },
      Model::fields());
  object.close();
}

}  // namespace larkspan::index_service::model_writing

// Model::serialize, from the model's fields() table.
#define LARKSPAN_MODEL_WRITER(Model)                                   \
  void Model::serialize(std::string& out) const {                      \
    ::larkspan::index_service::model_writing::write_model(out, *this); \
  }
