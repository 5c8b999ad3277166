// NamespaceStats and IndexStats: the result of describe-index-stats.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace larkspan {

struct NamespaceStats {
  std::uint32_t vector_count = 0;

  bool operator==(const NamespaceStats&) const = default;
};

struct IndexStats {
  // Iteration order is arbitrary; one record always lists its namespaces in the same order.
  // The default namespace is the empty name.
  std::unordered_map<std::string, NamespaceStats> namespaces;
  std::uint32_t dimension = 0;
  float index_fullness = 0;
  std::uint32_t total_vector_count = 0;

  bool operator==(const IndexStats&) const = default;
};

}  // namespace larkspan
