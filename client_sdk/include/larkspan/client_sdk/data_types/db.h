// Db: the description of an index, as the controller reports it or as create_index sends it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace larkspan {

namespace index_service {
struct CreateIndexRequest;
}  // namespace index_service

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

  // The body of the creation request; `status` and metadata_config keys other than "indexed"
  // are dropped.
  index_service::CreateIndexRequest to_create_request() &&;

  bool operator==(const Db&) const = default;
};

}  // namespace larkspan
