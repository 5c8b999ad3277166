// Conversions from the controller's descriptions to the SDK's records: IndexMeta into Db,
// CollectionMeta into Collection.
#pragma once

#include "larkspan/client_sdk/data_types/collection.h"
#include "larkspan/client_sdk/data_types/db.h"
#include "larkspan/client_sdk/errors/sdk_error.h"
#include "larkspan/index_service/models/collection_meta.h"
#include "larkspan/index_service/models/index_meta.h"

namespace larkspan::conversions {

// Fails, in this order of checks, without a database ("Failed to parse db", RuntimeError),
// without its name ("Failed to parse db name", ValueError) or without its dimension ("Failed to
// parse db dimension", RuntimeError). A present metadata_config becomes {"indexed": [...]}.
SdkResult<Db> index_meta_to_db(index_service::IndexMeta meta);

// source is always empty and vector_count always absent. A description without a name has no
// Collection and fails with ValueError "Failed to parse collection name".
SdkResult<Collection> collection_meta_to_collection(index_service::CollectionMeta meta);

}  // namespace larkspan::conversions
