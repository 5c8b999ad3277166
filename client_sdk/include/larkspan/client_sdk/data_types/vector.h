// Vector: one stored vector (id, dense values, optional sparse values, optional metadata).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "larkspan/client_sdk/data_types/metadata.h"
#include "larkspan/client_sdk/data_types/sparse_values.h"

namespace larkspan {

struct Vector {
  std::string id;
  std::vector<float> values;
  std::optional<SparseValues> sparse_values;
  // An empty map is distinct from an absent one.
  std::optional<MetadataMap> metadata;

  bool operator==(const Vector&) const = default;
};

}  // namespace larkspan
