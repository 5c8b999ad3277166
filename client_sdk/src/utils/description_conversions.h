// Conversions from the controller's descriptions to the SDK's records: IndexMeta into Db,
// CollectionMeta into Collection.
#pragma once

#include "client_sdk/src/data_types/collection.h"
#include "client_sdk/src/data_types/db.h"
#include "client_sdk/src/errors/sdk_error.h"
#include "index_service/src/models/collection_meta.h"
#include "index_service/src/models/index_meta.h"

namespace larkspan::conversions {

// Fails, in this order of checks, without a database ("Failed to parse db", RuntimeError),
// without its name ("Failed to parse db name", ValueError) or without its dimension ("Failed to
// parse db dimension", RuntimeError). A present metadata_config becomes {"indexed": [...]}.
SdkResult<Db> index_meta_to_db(index_service::IndexMeta meta);

// source is always empty and vector_count always absent. A description without a name has no
// Collection and fails with ValueError "Failed to parse collection name".
SdkResult<Collection> collection_meta_to_collection(index_service::CollectionMeta meta);

}  // namespace larkspan::conversions
