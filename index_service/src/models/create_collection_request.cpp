// CreateCollectionRequest: writer.
#include "larkspan/index_service/models/create_collection_request.h"

#include "json/object_writer.h"

namespace larkspan::index_service {

// object.key writes the key and returns the output string, and append_string writes the quoted
// value straight into it.
void CreateCollectionRequest::serialize(std::string& out) const {
  json::ObjectWriter object(out);
  json::append_string(object.key("name"), name);
  json::append_string(object.key("source"), source);
  object.close();
}

}  // namespace larkspan::index_service
