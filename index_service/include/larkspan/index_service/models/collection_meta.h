// CollectionMeta: the controller's description of one collection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "larkspan/index_service/models/model_field.h"

namespace larkspan::index_service {

// Every member is optional, and each JSON key in fields() is spelled exactly as its member,
// vector_count included.
struct CollectionMeta {
  std::optional<std::string> name;
  std::optional<std::int32_t> size;
  std::optional<std::string> status;
  std::optional<std::int32_t> dimension;
  std::optional<std::int32_t> vector_count;

  // Field lists the five members in the same order fields() gives them, and kFieldCount equals
  // that count; all three must change together.
  enum class Field { kName, kSize, kStatus, kDimension, kVectorCount };
  static constexpr std::size_t kFieldCount = 5;
  static constexpr auto fields() {
    return std::tuple{
        ModelField{"name", &CollectionMeta::name},
        ModelField{"size", &CollectionMeta::size},
        ModelField{"status", &CollectionMeta::status},
        ModelField{"dimension", &CollectionMeta::dimension},
        ModelField{"vector_count", &CollectionMeta::vector_count},
    };
  }
  LARKSPAN_DECODED_MODEL(CollectionMeta)

  bool operator==(const CollectionMeta& other) const = default;
};

}  // namespace larkspan::index_service
