// IndexMeta: the controller's description of one index (its settings and its status).
#pragma once

#include <cstddef>
#include <optional>
#include <tuple>

#include "larkspan/index_service/models/index_meta_database.h"
#include "larkspan/index_service/models/index_meta_status.h"
#include "larkspan/index_service/models/model_field.h"

namespace larkspan::index_service {

// An index description made of two nested objects, its settings and its status; either may be
// absent.
struct IndexMeta {
  std::optional<IndexMetaDatabase> database;
  std::optional<IndexMetaStatus> status;

  // The Field order matches the order of fields(), and kFieldCount is 2; keep all three in step
  // when adding a member.
  enum class Field { kDatabase, kStatus };
  static constexpr std::size_t kFieldCount = 2;
  static constexpr auto fields() {
    return std::tuple{
        ModelField{"database", &IndexMeta::database},
        ModelField{"status", &IndexMeta::status},
    };
  }
  LARKSPAN_DECODED_MODEL(IndexMeta)

  bool operator==(const IndexMeta& other) const = default;
};

}  // namespace larkspan::index_service
