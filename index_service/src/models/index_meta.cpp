// IndexMeta: decoder.
#include "index_service/src/models/index_meta.h"

#include "index_service/src/models/model_decoding.h"

namespace larkspan::index_service {

using Model = IndexMeta;

namespace {

using model_decoding::ModelField;

constexpr auto kFields = std::tuple{
    ModelField{"database", &Model::database},
    ModelField{"status", &Model::status},
};

}  // namespace

std::optional<Model::Field> Model::match_field(std::string_view key) {
  return model_decoding::match_field<Model>(kFields, key);
}

std::optional<Model> Model::deserialize(const json::Node& node) {
  return model_decoding::decode_model<Model>(node, kFields);
}

}  // namespace larkspan::index_service
