// IndexMeta: the controller's description of one index (its settings and its status).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "larkspan/index_service/json/node.h"
#include "larkspan/index_service/models/index_meta_database.h"
#include "larkspan/index_service/models/index_meta_status.h"

namespace larkspan::index_service {

struct IndexMeta {
  std::optional<IndexMetaDatabase> database;
  std::optional<IndexMetaStatus> status;

  enum class Field { kDatabase, kStatus };
  static constexpr std::size_t kFieldCount = 2;

  static std::optional<Field> match_field(std::string_view key);
  static std::optional<IndexMeta> deserialize(const json::Node& node);

  bool operator==(const IndexMeta& other) const = default;
};

}  // namespace larkspan::index_service
