// IndexMetaDatabase: decoder.
#include "larkspan/index_service/models/index_meta_database.h"

#include "models/model_decoding.h"

namespace larkspan::index_service {

using Model = IndexMetaDatabase;

namespace {

using model_decoding::ModelField;

// An array answer must have exactly eleven elements, in this order; a null element or member
// leaves its field absent, and a repeated key rejects the whole model.
constexpr auto kFields = std::tuple{
    ModelField{"name", &Model::name},
    ModelField{"dimension", &Model::dimension},
    ModelField{"index_type", &Model::index_type},
    ModelField{"metric", &Model::metric},
    ModelField{"pods", &Model::pods},
    ModelField{"replicas", &Model::replicas},
    ModelField{"shards", &Model::shards},
    ModelField{"pod_type", &Model::pod_type},
    ModelField{"index_config", &Model::index_config},
    ModelField{"metadata_config", &Model::metadata_config},
    ModelField{"source_collection", &Model::source_collection},
};

}  // namespace

LARKSPAN_MODEL_DECODED_BY(Model, kFields)

}  // namespace larkspan::index_service
