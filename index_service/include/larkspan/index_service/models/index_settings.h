// IndexSettings: the eleven settings of an index, which the creation request sends and the
// index description reports, under the same keys and in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "larkspan/index_service/models/index_meta_database_index_config.h"
#include "larkspan/index_service/models/index_meta_database_metadata_config.h"
#include "larkspan/index_service/models/model_field.h"

namespace larkspan::index_service {

// A request must name the index and its dimension, which a description may leave out;
// `MetadataConfig` is how the metadata settings may be absent.
template <class Name, class Dimension, class MetadataConfig>
struct IndexSettings {
  Name name{};
  Dimension dimension{};
  std::optional<std::string> index_type;
  std::optional<std::string> metric;
  std::optional<std::int32_t> pods;
  std::optional<std::int32_t> replicas;
  std::optional<std::int32_t> shards;
  std::optional<std::string> pod_type;
  std::optional<IndexMetaDatabaseIndexConfig> index_config;
  MetadataConfig metadata_config{};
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
  static constexpr auto fields() {
    return std::tuple{
        ModelField{"name", &IndexSettings::name},
        ModelField{"dimension", &IndexSettings::dimension},
        ModelField{"index_type", &IndexSettings::index_type},
        ModelField{"metric", &IndexSettings::metric},
        ModelField{"pods", &IndexSettings::pods},
        ModelField{"replicas", &IndexSettings::replicas},
        ModelField{"shards", &IndexSettings::shards},
        ModelField{"pod_type", &IndexSettings::pod_type},
        ModelField{"index_config", &IndexSettings::index_config},
        ModelField{"metadata_config", &IndexSettings::metadata_config},
        ModelField{"source_collection", &IndexSettings::source_collection},
    };
  }

  bool operator==(const IndexSettings& other) const = default;
};

}  // namespace larkspan::index_service
