// IndexMetaDatabaseIndexConfig: an index's vector settings, read from and written to JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "larkspan/index_service/json/node.h"

namespace larkspan::index_service {

struct IndexMetaDatabaseIndexConfig {
  std::optional<std::int32_t> k_bits;
  std::optional<bool> hybrid;

  enum class Field { kKBits, kHybrid };
  static constexpr std::size_t kFieldCount = 2;

  static std::optional<Field> match_field(std::string_view key);
  // The model, or nullopt when the node is refused.
  static std::optional<IndexMetaDatabaseIndexConfig> deserialize(const json::Node& node);
  // `k_bits` then `hybrid`, each only when present; `{}` when neither is.
  void serialize(std::string& out) const;

  bool operator==(const IndexMetaDatabaseIndexConfig& other) const = default;
};

}  // namespace larkspan::index_service
