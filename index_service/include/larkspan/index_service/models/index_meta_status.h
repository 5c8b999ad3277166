// IndexMetaStatus: an index's readiness as the controller reports it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "larkspan/index_service/json/node.h"

namespace larkspan::index_service {

struct IndexMetaStatus {
  std::optional<bool> ready;
  std::optional<std::string> message;
  std::optional<std::string> state;

  enum class Field { kReady, kMessage, kState };
  static constexpr std::size_t kFieldCount = 3;

  static std::optional<Field> match_field(std::string_view key);
  static std::optional<IndexMetaStatus> deserialize(const json::Node& node);

  bool operator==(const IndexMetaStatus& other) const = default;
};

}  // namespace larkspan::index_service
