// IndexMetaStatus: decoder.
#include "larkspan/index_service/models/index_meta_status.h"

#include "models/model_decoding.h"

namespace larkspan::index_service {

using Model = IndexMetaStatus;

std::optional<Model::Field> Model::match_field(std::string_view key) {
  if (key == "ready") return Field::kReady;
  if (key == "message") return Field::kMessage;
  if (key == "state") return Field::kState;
  return std::nullopt;
}

std::optional<Model> Model::deserialize(const json::Node& node) {
  return model_decoding::decode_model<Model>(
      node, [](Model& model, Field field, const json::Node& value) {
        switch (field) {
          case Field::kReady:
            return model_decoding::decode_bool(value, model.ready);
          case Field::kMessage:
            return model_decoding::decode_text(value, model.message);
          case Field::kState:
            return model_decoding::decode_text(value, model.state);
        }
        return false;
      });
}

}  // namespace larkspan::index_service
