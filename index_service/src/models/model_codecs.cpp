// Every model's decoder and writer, made from its field table.
#include "larkspan/index_service/models/collection_meta.h"
#include "larkspan/index_service/models/configure_index_request.h"
#include "larkspan/index_service/models/create_collection_request.h"
#include "larkspan/index_service/models/create_index_request.h"
#include "larkspan/index_service/models/index_meta.h"
#include "larkspan/index_service/models/index_meta_database.h"
#include "larkspan/index_service/models/index_meta_database_index_config.h"
#include "larkspan/index_service/models/index_meta_database_metadata_config.h"
#include "larkspan/index_service/models/index_meta_status.h"
#include "models/model_decoding.h"
#include "models/model_writing.h"

namespace larkspan::index_service {

// What the controller answers.
LARKSPAN_MODEL_DECODER(CollectionMeta)
LARKSPAN_MODEL_DECODER(IndexMeta)
LARKSPAN_MODEL_DECODER(IndexMetaDatabase)
LARKSPAN_MODEL_DECODER(IndexMetaStatus)

// Read in answers and written in requests.
LARKSPAN_MODEL_DECODER(IndexMetaDatabaseIndexConfig)
LARKSPAN_MODEL_WRITER(IndexMetaDatabaseIndexConfig)
LARKSPAN_MODEL_DECODER(IndexMetaDatabaseMetadataConfig)
LARKSPAN_MODEL_WRITER(IndexMetaDatabaseMetadataConfig)

// What the client sends.
LARKSPAN_MODEL_WRITER(ConfigureIndexRequest)
LARKSPAN_MODEL_WRITER(CreateCollectionRequest)
LARKSPAN_MODEL_WRITER(CreateIndexRequest)

}  // namespace larkspan::index_service
