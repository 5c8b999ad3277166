// The untagged response enums: typed variants tried in order against the whole body, then
// Unrecognized, which takes any JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "larkspan/common/result.h"
#include "larkspan/common/variant_access.h"
#include "larkspan/index_service/json/error.h"
#include "larkspan/index_service/json/node.h"
#include "larkspan/index_service/json/reader.h"
#include "larkspan/index_service/json/value.h"
#include "larkspan/index_service/models/collection_meta.h"
#include "larkspan/index_service/models/index_meta.h"

namespace larkspan::index_service {

// An error variant that carries nothing; the number plays no part in decoding.
template <int Code>
struct StatusVariant {
  static constexpr int kCode = Code;
  bool operator==(const StatusVariant& other) const = default;
};
using Status400 = StatusVariant<400>;
using Status404 = StatusVariant<404>;
using Status409 = StatusVariant<409>;
using Status500 = StatusVariant<500>;

// The success variant: the value the operation exists to return.
template <class T>
struct Payload {
  T value;
  bool operator==(const Payload& other) const = default;
};

// Any JSON that no typed variant accepted, held whole.
struct Unrecognized {
  json::Value value;
  bool operator==(const Unrecognized& other) const = default;
};

// Whether a typed variant accepts the whole tree; a refusal leaves nothing behind.
template <class V>
struct VariantReader;

template <int Code>
struct VariantReader<StatusVariant<Code>> {
  static std::optional<StatusVariant<Code>> read(const json::Node& tree) {
    const json::Node::Array* items = tree.as_array();
    if (items == nullptr || !items->empty()) return std::nullopt;
    return StatusVariant<Code>{};
  }
};
template <>
struct VariantReader<Payload<std::string>> {
  static std::optional<Payload<std::string>> read(const json::Node& tree);
};
template <>
struct VariantReader<Payload<std::vector<std::string>>> {
  static std::optional<Payload<std::vector<std::string>>> read(const json::Node& tree);
};
template <>
struct VariantReader<Payload<IndexMeta>> {
  static std::optional<Payload<IndexMeta>> read(const json::Node& tree);
};
template <>
struct VariantReader<Payload<CollectionMeta>> {
  static std::optional<Payload<CollectionMeta>> read(const json::Node& tree);
};

template <class Derived, class... Typed>
class UntaggedEnum : public VariantAccess<UntaggedEnum<Derived, Typed...>> {
 public:
  using Variant = std::variant<Typed..., Unrecognized>;

  explicit UntaggedEnum(Variant variant) : variant_(std::move(variant)) {}

  // The body read once into the tree, then decoded; fails only with the reader's error.
  [[nodiscard]] static Result<Derived, json::Error> deserialize(std::string_view body) {
    LARKSPAN_TRY_ASSIGN(const json::Node tree, json::read(body));
    return from_node(tree);
  }

  static Derived from_node(const json::Node& tree) {
    std::optional<Variant> chosen;
    static_cast<void>((try_variant<Typed>(tree, chosen) || ...));
    if (!chosen.has_value()) chosen.emplace(Unrecognized{json::Value::from_node(tree)});
    return Derived(std::move(*chosen));
  }

  const Variant& variant() const& { return variant_; }
  Variant&& variant() && { return std::move(variant_); }

  bool operator==(const UntaggedEnum& other) const = default;

 private:
  template <class V>
  static bool try_variant(const json::Node& tree, std::optional<Variant>& chosen) {
    std::optional<V> accepted = VariantReader<V>::read(tree);
    if (!accepted.has_value()) return false;
    chosen.emplace(std::in_place_type<V>, std::move(*accepted));
    return true;
  }

  friend class VariantAccess<UntaggedEnum>;
  Variant variant_;
};

}  // namespace larkspan::index_service
