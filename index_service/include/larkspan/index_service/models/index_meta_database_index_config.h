// IndexMetaDatabaseIndexConfig: an index's vector settings, read from and written to JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "larkspan/index_service/models/model_field.h"

namespace larkspan::index_service {

struct IndexMetaDatabaseIndexConfig {
  std::optional<std::int32_t> k_bits;
  std::optional<bool> hybrid;

  enum class Field { kKBits, kHybrid };
  static constexpr std::size_t kFieldCount = 2;
  static constexpr auto fields() {
    return std::tuple{
        ModelField{"k_bits", &IndexMetaDatabaseIndexConfig::k_bits},
        ModelField{"hybrid", &IndexMetaDatabaseIndexConfig::hybrid},
    };
  }
  // deserialize gives nullopt when the node is refused.
  LARKSPAN_DECODED_MODEL(IndexMetaDatabaseIndexConfig)
  // `k_bits` then `hybrid`, each only when present; `{}` when neither is.
  void serialize(std::string& out) const;

  bool operator==(const IndexMetaDatabaseIndexConfig& other) const = default;
};

}  // namespace larkspan::index_service
