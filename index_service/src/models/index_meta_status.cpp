// IndexMetaStatus: decoder.
#include "larkspan/index_service/models/index_meta_status.h"

#include "models/model_decoding.h"

namespace larkspan::index_service {

using Model = IndexMetaStatus;

namespace {

using model_decoding::ModelField;

constexpr auto kFields = std::tuple{
    ModelField{"ready", &Model::ready},
    ModelField{"message", &Model::message},
    ModelField{"state", &Model::state},
};

}  // namespace

LARKSPAN_MODEL_DECODED_BY(Model, kFields)

}  // namespace larkspan::index_service
