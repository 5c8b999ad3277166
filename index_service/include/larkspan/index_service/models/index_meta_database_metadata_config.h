// IndexMetaDatabaseMetadataConfig: which metadata fields an index indexes, read and written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "larkspan/index_service/models/model_field.h"

namespace larkspan::index_service {

struct IndexMetaDatabaseMetadataConfig {
  std::optional<std::vector<std::string>> indexed;

  enum class Field { kIndexed };
  static constexpr std::size_t kFieldCount = 1;
  static constexpr auto fields() {
    return std::tuple{ModelField{"indexed", &IndexMetaDatabaseMetadataConfig::indexed}};
  }
  LARKSPAN_DECODED_MODEL(IndexMetaDatabaseMetadataConfig)
  // `{"indexed":[...]}` when the list is present (an empty one too), `{}` when it is absent.
  void serialize(std::string& out) const;

  bool operator==(const IndexMetaDatabaseMetadataConfig& other) const = default;
};

}  // namespace larkspan::index_service
