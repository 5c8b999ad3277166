// IndexMeta: decoder.
#include "larkspan/index_service/models/index_meta.h"

#include "models/model_decoding.h"

namespace larkspan::index_service {

using Model = IndexMeta;

namespace {

using model_decoding::ModelField;

// An array answer must have exactly two elements, database and then status; a repeated key in an
// object rejects the whole model.
constexpr auto kFields = std::tuple{
    ModelField{"database", &Model::database},
    ModelField{"status", &Model::status},
};

}  // namespace

LARKSPAN_MODEL_DECODED_BY(Model, kFields)

}  // namespace larkspan::index_service
