// The generic JSON value: any JSON held in memory, object keys unique and in ascending byte order.
#pragma once

#include <string>

#include "larkspan/index_service/json/node.h"
#include "larkspan/index_service/json/tree.h"

namespace larkspan::index_service::json {

class Value : public Tree<Value> {
 public:
  // Entries in any order; when a key is given twice, the entry given last wins. Held sorted by
  // key (byte order), each key once.
  static Value object(Object entries);

  // The tree's node as a generic value: objects sorted, repeated keys resolved to the last value.
  static Value from_node(const Node& node);

  // Compact JSON: no whitespace, object members in key order (see writer.h for the spelling).
  std::string to_compact_string() const;
  void write_compact(std::string& out) const;
};

using Entry = Keyed<Value>;

}  // namespace larkspan::index_service::json
