// IndexMetaDatabaseIndexConfig: decoder and writer.
#include "larkspan/index_service/models/index_meta_database_index_config.h"

#include "json/object_writer.h"
#include "models/model_decoding.h"

namespace larkspan::index_service {

using Model = IndexMetaDatabaseIndexConfig;

std::optional<Model::Field> Model::match_field(std::string_view key) {
  if (key == "k_bits") return Field::kKBits;
  if (key == "hybrid") return Field::kHybrid;
  return std::nullopt;
}

std::optional<Model> Model::deserialize(const json::Node& node) {
  return model_decoding::decode_model<Model>(
      node, [](Model& model, Field field, const json::Node& value) {
        switch (field) {
          case Field::kKBits:
            return model_decoding::decode_i32(value, model.k_bits);
          case Field::kHybrid:
            return model_decoding::decode_bool(value, model.hybrid);
        }
        return false;
      });
}

void Model::serialize(std::string& out) const {
  json::ObjectWriter object(out);
  object.integer("k_bits", k_bits);
  object.boolean("hybrid", hybrid);
  object.close();
}

}  // namespace larkspan::index_service
