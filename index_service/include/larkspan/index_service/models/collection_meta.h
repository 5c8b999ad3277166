// CollectionMeta: the controller's description of one collection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "larkspan/index_service/json/node.h"

namespace larkspan::index_service {

struct CollectionMeta {
  std::optional<std::string> name;
  std::optional<std::int32_t> size;
  std::optional<std::string> status;
  std::optional<std::int32_t> dimension;
  std::optional<std::int32_t> vector_count;

  enum class Field { kName, kSize, kStatus, kDimension, kVectorCount };
  static constexpr std::size_t kFieldCount = 5;

  static std::optional<Field> match_field(std::string_view key);
  static std::optional<CollectionMeta> deserialize(const json::Node& node);

  bool operator==(const CollectionMeta& other) const = default;
};

}  // namespace larkspan::index_service
