// CreateIndexRequest: the body of the index-creation request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "larkspan/index_service/models/index_meta_database_index_config.h"
#include "larkspan/index_service/models/index_meta_database_metadata_config.h"

namespace larkspan::index_service {

struct CreateIndexRequest {
  std::string name;
  std::int32_t dimension = 0;
  std::optional<std::string> index_type;
  std::optional<std::string> metric;
  std::optional<std::int32_t> pods;
  std::optional<std::int32_t> replicas;
  std::optional<std::int32_t> shards;
  std::optional<std::string> pod_type;
  std::optional<IndexMetaDatabaseIndexConfig> index_config;
  // Three states: absent (key left out), present without an object (written as null), present
  // with an object.
  std::optional<std::optional<IndexMetaDatabaseMetadataConfig>> metadata_config;
  std::optional<std::string> source_collection;

  // Appends the compact JSON body: keys in the order above, absent ones left out.
  void serialize(std::string& out) const;

  bool operator==(const CreateIndexRequest& other) const = default;
};

}  // namespace larkspan::index_service
