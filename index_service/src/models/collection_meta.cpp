// CollectionMeta: decoder.
#include "larkspan/index_service/models/collection_meta.h"

#include "models/model_decoding.h"

namespace larkspan::index_service {

using Model = CollectionMeta;

std::optional<Model::Field> Model::match_field(std::string_view key) {
  if (key == "name") return Field::kName;
  if (key == "size") return Field::kSize;
  if (key == "status") return Field::kStatus;
  if (key == "dimension") return Field::kDimension;
  if (key == "vector_count") return Field::kVectorCount;
  return std::nullopt;
}

std::optional<Model> Model::deserialize(const json::Node& node) {
  using namespace model_decoding;
  return decode_model<Model>(node, [](Model& model, Field field, const json::Node& value) {
    switch (field) {
      case Field::kName:
        return decode_text(value, model.name);
      case Field::kSize:
        return decode_i32(value, model.size);
      case Field::kStatus:
        return decode_text(value, model.status);
      case Field::kDimension:
        return decode_i32(value, model.dimension);
      case Field::kVectorCount:
        return decode_i32(value, model.vector_count);
    }
    return false;
  });
}

}  // namespace larkspan::index_service
