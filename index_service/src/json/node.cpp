// Equality of buffered tree nodes (kind and value; used by tests and the fuzz target).
#include "larkspan/index_service/json/node.h"

namespace larkspan::index_service::json {

bool Node::operator==(const Node& other) const {
  return data_ == other.data_;
}

}  // namespace larkspan::index_service::json
