// QueryResult: one match of a query.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "larkspan/client_sdk/data_types/encoded_metadata.h"
#include "larkspan/client_sdk/data_types/sparse_values.h"

namespace larkspan {

struct QueryResult {
  std::string id;
  float score = 0;
  std::optional<std::vector<float>> values;
  std::optional<SparseValues> sparse_values;
  // Compared by the map its bytes read to, not byte for byte, so the defaulted equality below
  // counts matches whose metadata differs only in key order as equal.
  std::optional<EncodedMetadata> metadata;

  bool operator==(const QueryResult&) const = default;
};

}  // namespace larkspan
