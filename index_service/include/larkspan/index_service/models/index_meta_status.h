// IndexMetaStatus: an index's readiness as the controller reports it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>

#include "larkspan/index_service/models/model_field.h"

namespace larkspan::index_service {

// Every member is optional; the defaulted equality compares all three, so two statuses differ if
// one holds a value the other lacks.
struct IndexMetaStatus {
  std::optional<bool> ready;
  std::optional<std::string> message;
  std::optional<std::string> state;

  // Kept in the same order as the fields() table, as the decoder needs; kFieldCount matches its
  // three entries.
  enum class Field { kReady, kMessage, kState };
  static constexpr std::size_t kFieldCount = 3;
  static constexpr auto fields() {
    return std::tuple{
        ModelField{"ready", &IndexMetaStatus::ready},
        ModelField{"message", &IndexMetaStatus::message},
        ModelField{"state", &IndexMetaStatus::state},
    };
  }
  // Declares match_field and deserialize, which decode this model using the table above.
  LARKSPAN_DECODED_MODEL(IndexMetaStatus)

  bool operator==(const IndexMetaStatus& other) const = default;
};

}  // namespace larkspan::index_service
