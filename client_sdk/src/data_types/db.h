// Db: the description of an index, as the controller reports it or as create_index sends it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace larkspan {

struct Db {
  std::string name;
  std::int32_t dimension = 0;
  std::optional<std::string> metric;
  std::optional<std::int32_t> replicas;
  std::optional<std::int32_t> shards;
  std::optional<std::int32_t> pods;
  std::optional<std::string> source_collection;
  // Keys in ascending byte order.
  std::optional<std::map<std::string, std::vector<std::string>>> metadata_config;
  std::optional<std::string> pod_type;
  std::optional<std::string> status;

  bool operator==(const Db&) const = default;
};

}  // namespace larkspan
