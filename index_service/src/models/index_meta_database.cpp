// IndexMetaDatabase: decoder.
#include "larkspan/index_service/models/index_meta_database.h"

#include "models/model_decoding.h"

namespace larkspan::index_service {

using Model = IndexMetaDatabase;

std::optional<Model::Field> Model::match_field(std::string_view key) {
  if (key == "name") return Field::kName;
  if (key == "dimension") return Field::kDimension;
  if (key == "index_type") return Field::kIndexType;
  if (key == "metric") return Field::kMetric;
  if (key == "pods") return Field::kPods;
  if (key == "replicas") return Field::kReplicas;
  if (key == "shards") return Field::kShards;
  if (key == "pod_type") return Field::kPodType;
  if (key == "index_config") return Field::kIndexConfig;
  if (key == "metadata_config") return Field::kMetadataConfig;
  if (key == "source_collection") return Field::kSourceCollection;
  return std::nullopt;
}

std::optional<Model> Model::deserialize(const json::Node& node) {
  using namespace model_decoding;
  return decode_model<Model>(node, [](Model& model, Field field, const json::Node& value) {
    switch (field) {
      case Field::kName:
        return decode_text(value, model.name);
      case Field::kDimension:
        return decode_i32(value, model.dimension);
      case Field::kIndexType:
        return decode_text(value, model.index_type);
      case Field::kMetric:
        return decode_text(value, model.metric);
      case Field::kPods:
        return decode_i32(value, model.pods);
      case Field::kReplicas:
        return decode_i32(value, model.replicas);
      case Field::kShards:
        return decode_i32(value, model.shards);
      case Field::kPodType:
        return decode_text(value, model.pod_type);
      case Field::kIndexConfig:
        return decode_nested(value, model.index_config);
      case Field::kMetadataConfig:
        return decode_nested(value, model.metadata_config);
      case Field::kSourceCollection:
        return decode_text(value, model.source_collection);
    }
    return false;
  });
}

}  // namespace larkspan::index_service
