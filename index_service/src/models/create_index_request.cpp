// CreateIndexRequest: writer.
#include "larkspan/index_service/models/create_index_request.h"

#include "json/object_writer.h"

namespace larkspan::index_service {

void CreateIndexRequest::serialize(std::string& out) const {
  json::ObjectWriter object(out);
  json::append_string(object.key("name"), name);
  // dimension is written directly as a signed number through the key slot, not through the
  // object's integer helper.
  json::append_signed(object.key("dimension"), dimension);
  object.text("index_type", index_type);
  object.text("metric", metric);
  object.integer("pods", pods);
  object.integer("replicas", replicas);
  object.integer("shards", shards);
  object.text("pod_type", pod_type);
  // With no index_config the key is left out entirely, and otherwise the nested config writes its
  // own object.
  if (index_config.has_value()) index_config->serialize(object.key("index_config"));
  // metadata_config has three states: outer absent leaves the key out, inner absent writes an
  // explicit null, and a present config writes its object.
  if (metadata_config.has_value()) {
    std::string& slot = object.key("metadata_config");
    if (metadata_config->has_value()) {
      (*metadata_config)->serialize(slot);
    } else {
      slot += "null";
    }
  }
  object.text("source_collection", source_collection);
  object.close();
}

}  // namespace larkspan::index_service
