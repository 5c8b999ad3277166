// The buffered JSON tree: one whole body as read, pairs in body order, repeated keys kept.
#pragma once

#include "larkspan/index_service/json/tree.h"

namespace larkspan::index_service::json {

class Node : public Tree<Node> {
 public:
  // Object members in body order; a key given twice stays twice.
  static Node object(Object members) { return object_as_given(std::move(members)); }
};

using Member = Keyed<Node>;

}  // namespace larkspan::index_service::json
