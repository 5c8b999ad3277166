// CollectionMeta: decoder.
#include "larkspan/index_service/models/collection_meta.h"

#include "models/model_decoding.h"

namespace larkspan::index_service {

using Model = CollectionMeta;

namespace {

using model_decoding::ModelField;

// Decoding takes an object's fields by these keys; an array answer must have exactly five
// elements, in this order, with any null leaving its field absent.
constexpr auto kFields = std::tuple{
    ModelField{"name", &Model::name},
    ModelField{"size", &Model::size},
    ModelField{"status", &Model::status},
    ModelField{"dimension", &Model::dimension},
    ModelField{"vector_count", &Model::vector_count},
};

}  // namespace

LARKSPAN_MODEL_DECODED_BY(Model, kFields)

}  // namespace larkspan::index_service
