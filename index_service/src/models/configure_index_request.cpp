// ConfigureIndexRequest: writer.
#include "larkspan/index_service/models/configure_index_request.h"

#include "json/object_writer.h"

namespace larkspan::index_service {

// Writes replicas and then pod_type into one object; close is called only after the last member.
void ConfigureIndexRequest::serialize(std::string& out) const {
  json::ObjectWriter object(out);
  object.integer("replicas", replicas);
  object.text("pod_type", pod_type);
  object.close();
}

}  // namespace larkspan::index_service
