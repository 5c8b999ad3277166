// IndexMetaDatabaseMetadataConfig: decoder and writer.
#include "larkspan/index_service/models/index_meta_database_metadata_config.h"

#include "json/object_writer.h"
#include "models/model_decoding.h"

namespace larkspan::index_service {

using Model = IndexMetaDatabaseMetadataConfig;

namespace {

using model_decoding::ModelField;

// With one field, the array form is a one-element array whose single element is the list, such as
// [["a","b"]].
constexpr auto kFields = std::tuple{
    ModelField{"indexed", &Model::indexed},
};

}  // namespace

LARKSPAN_MODEL_DECODED_BY(Model, kFields)

void Model::serialize(std::string& out) const {
  json::ObjectWriter object(out);
  // With no indexed list the object is written with no members at all.
  if (indexed.has_value()) {
    std::string& list = object.key("indexed");
    list += '[';
    // Suppresses the comma before the first name, so {"a","b"} is written as ["a","b"] and an
    // empty list as [].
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
