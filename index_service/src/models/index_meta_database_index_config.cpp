// IndexMetaDatabaseIndexConfig: decoder and writer.
#include "larkspan/index_service/models/index_meta_database_index_config.h"

#include "json/object_writer.h"
#include "models/model_decoding.h"

namespace larkspan::index_service {

using Model = IndexMetaDatabaseIndexConfig;

namespace {

using model_decoding::ModelField;

// The array form is two elements, k_bits then hybrid.
constexpr auto kFields = std::tuple{
    ModelField{"k_bits", &Model::k_bits},
    ModelField{"hybrid", &Model::hybrid},
};

}  // namespace

LARKSPAN_MODEL_DECODED_BY(Model, kFields)

void Model::serialize(std::string& out) const {
  // Writes k_bits and then hybrid, in the same order as the decoding table above.
  json::ObjectWriter object(out);
  object.integer("k_bits", k_bits);
  object.boolean("hybrid", hybrid);
  object.close();
}

}  // namespace larkspan::index_service
