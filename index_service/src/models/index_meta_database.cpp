// IndexMetaDatabase: decoder.
#include "index_service/src/models/index_meta_database.h"

#include "index_service/src/models/model_decoding.h"

namespace larkspan::index_service {

using Model = IndexMetaDatabase;

namespace {

using model_decoding::ModelField;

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

std::optional<Model::Field> Model::match_field(std::string_view key) {
  return model_decoding::match_field<Model>(kFields, key);
}

std::optional<Model> Model::deserialize(const json::Node& node) {
  return model_decoding::decode_model<Model>(node, kFields);
}

}  // namespace larkspan::index_service
