// IndexMetaDatabase: an index's settings as the controller describes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "larkspan/index_service/json/node.h"
#include "larkspan/index_service/models/index_meta_database_index_config.h"
#include "larkspan/index_service/models/index_meta_database_metadata_config.h"

namespace larkspan::index_service {

struct IndexMetaDatabase {
  std::optional<std::string> name;
  std::optional<std::int32_t> dimension;
  std::optional<std::string> index_type;
  std::optional<std::string> metric;
  std::optional<std::int32_t> pods;
  std::optional<std::int32_t> replicas;
  std::optional<std::int32_t> shards;
  std::optional<std::string> pod_type;
  std::optional<IndexMetaDatabaseIndexConfig> index_config;
  std::optional<IndexMetaDatabaseMetadataConfig> metadata_config;
  std::optional<std::string> source_collection;

  enum class Field {
    kName,
    kDimension,
    kIndexType,
    kMetric,
    kPods,
    kReplicas,
    kShards,
    kPodType,
    kIndexConfig,
    kMetadataConfig,
    kSourceCollection,
  };
  static constexpr std::size_t kFieldCount = 11;

  static std::optional<Field> match_field(std::string_view key);
  static std::optional<IndexMetaDatabase> deserialize(const json::Node& node);

  bool operator==(const IndexMetaDatabase& other) const = default;
};

}  // namespace larkspan::index_service
