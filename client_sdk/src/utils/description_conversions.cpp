// The controller's descriptions as SDK records.
#include "larkspan/client_sdk/utils/description_conversions.h"

#include <utility>

namespace larkspan::conversions {

// The status state is taken before any check. A missing database or dimension gives a
// RuntimeError, but a missing name gives a ValueError, so callers see different kinds for these
// failures.
SdkResult<Db> index_meta_to_db(index_service::IndexMeta meta) {
  std::optional<std::string> state;
  if (meta.status.has_value()) state = std::move(meta.status->state);
  if (!meta.database.has_value()) return err(SdkError::RuntimeError{"Failed to parse db"});
  index_service::IndexMetaDatabase& database = *meta.database;
  if (!database.name.has_value()) return err(SdkError::ValueError{"Failed to parse db name"});
  if (!database.dimension.has_value()) {
    return err(SdkError::RuntimeError{"Failed to parse db dimension"});
  }

  Db db;
  db.name = std::move(*database.name);
  db.dimension = *database.dimension;
  db.metric = std::move(database.metric);
  db.replicas = database.replicas;
  db.shards = database.shards;
  db.pods = database.pods;
  db.source_collection = std::move(database.source_collection);
  // When the config is present but has no indexed list, the record gets {"indexed": []}. So the
  // "indexed" key always exists whenever metadata_config does.
  if (database.metadata_config.has_value()) {
    std::vector<std::string> indexed;
    if (database.metadata_config->indexed.has_value()) {
      indexed = std::move(*database.metadata_config->indexed);
    }
    db.metadata_config.emplace();
    db.metadata_config->emplace("indexed", std::move(indexed));
  }
  db.pod_type = std::move(database.pod_type);
  db.status = std::move(state);
  return db;
}

// Only name, size and status are carried over; source and vector_count stay empty. A missing name
// is the only failure.
SdkResult<Collection> collection_meta_to_collection(index_service::CollectionMeta meta) {
  if (!meta.name.has_value()) {
    return err(SdkError::ValueError{"Failed to parse collection name"});
  }
  Collection collection;
  collection.name = std::move(*meta.name);
  collection.size = meta.size;
  collection.status = std::move(meta.status);
  return collection;
}

}  // namespace larkspan::conversions
