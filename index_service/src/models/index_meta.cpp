// IndexMeta: decoder.
#include "larkspan/index_service/models/index_meta.h"

#include "models/model_decoding.h"

namespace larkspan::index_service {

using Model = IndexMeta;

std::optional<Model::Field> Model::match_field(std::string_view key) {
  if (key == "database") return Field::kDatabase;
  if (key == "status") return Field::kStatus;
  return std::nullopt;
}

std::optional<Model> Model::deserialize(const json::Node& node) {
  return model_decoding::decode_model<Model>(
      node, [](Model& model, Field field, const json::Node& value) {
        switch (field) {
          case Field::kDatabase:
            return model_decoding::decode_nested(value, model.database);
          case Field::kStatus:
            return model_decoding::decode_nested(value, model.status);
        }
        return false;
      });
}

}  // namespace larkspan::index_service
