// Db::to_create_request and Collection::to_create_request: records into request bodies.
#include "larkspan/client_sdk/data_types/collection.h"
#include "larkspan/client_sdk/data_types/db.h"
#include "larkspan/index_service/models/create_collection_request.h"
#include "larkspan/index_service/models/create_index_request.h"

namespace larkspan {

// This is rvalue-qualified because the strings and optionals are moved out, so the Db is left in a
// moved-from state. Call it on a temporary or a std::move'd record.
index_service::CreateIndexRequest Db::to_create_request() && {
  index_service::CreateIndexRequest request;
  request.name = std::move(name);
  request.dimension = dimension;
  request.metric = std::move(metric);
  request.pods = pods;
  request.replicas = replicas;
  request.shards = shards;
  request.pod_type = std::move(pod_type);
  request.source_collection = std::move(source_collection);
  // Only the "indexed" key of metadata_config is carried over, and other keys are dropped. A
  // config without that key still yields an empty config in the request.
  if (metadata_config.has_value()) {
    index_service::IndexMetaDatabaseMetadataConfig config;
    auto indexed = metadata_config->find("indexed");
    if (indexed != metadata_config->end()) config.indexed = std::move(indexed->second);
    request.metadata_config.emplace(std::move(config));
  }
  return request;
}

// Only name and source are sent; vector_count, size and status are left out.
index_service::CreateCollectionRequest Collection::to_create_request() && {
  return index_service::CreateCollectionRequest{std::move(name), std::move(source)};
}

}  // namespace larkspan
