// IndexMetaDatabaseMetadataConfig: decoder and writer.
#include "larkspan/index_service/models/index_meta_database_metadata_config.h"

#include "json/object_writer.h"
#include "models/model_decoding.h"

namespace larkspan::index_service {

using Model = IndexMetaDatabaseMetadataConfig;

std::optional<Model::Field> Model::match_field(std::string_view key) {
  if (key == "indexed") return Field::kIndexed;
  return std::nullopt;
}

std::optional<Model> Model::deserialize(const json::Node& node) {
  return model_decoding::decode_model<Model>(
      node, [](Model& model, Field field, const json::Node& value) {
        switch (field) {
          case Field::kIndexed:
            return model_decoding::decode_text_list(value, model.indexed);
        }
        return false;
      });
}

void Model::serialize(std::string& out) const {
  json::ObjectWriter object(out);
  if (indexed.has_value()) {
    std::string& list = object.key("indexed");
    list += '[';
    bool first = true;
    for (const std::string& name : *indexed) {
      if (!first) list += ',';
      first = false;
      json::append_string(list, name);
    }
    list += ']';
  }
  object.close();
}

}  // namespace larkspan::index_service
