// Metadata trees walked depth first without recursion (larkspan/common/tree_walk.h), so that
// the deepest tree reading accepts (kMaxMetadataDepth) takes no more C stack than a flat one.
#pragma once

#include <string>
#include <vector>

#include "larkspan/client_sdk/data_types/metadata.h"
#include "larkspan/common/tree_walk.h"

namespace larkspan {

// How a metadata tree is made, for tree_walk.
struct MetadataShape {
  using Value = MetadataValue;
  using Map = MetadataMap;
  using List = std::vector<MetadataValue>;

  static const Map* as_map(const Value& value) {
    const auto* dict = value.get_if<MetadataValue::DictVal>();
    return dict != nullptr ? &dict->value : nullptr;
  }
  static const List* as_list(const Value& value) {
    const auto* list = value.get_if<MetadataValue::ListVal>();
    return list != nullptr ? &list->value : nullptr;
  }
  static const std::string& key(const Map::value_type& entry) { return entry.first; }
  static const Value& value(const Map::value_type& entry) { return entry.second; }
};

// The entries of `map`; the visitor's leaves are StringVal, BoolVal and NumberVal values.
template <class Visitor>
void walk_metadata(const MetadataMap& map, Visitor&& visitor) {
  tree_walk::walk_entries<MetadataShape>(map, visitor);
}

// One whole value.
template <class Visitor>
void walk_metadata(const MetadataValue& value, Visitor&& visitor) {
  tree_walk::walk_value<MetadataShape>(value, visitor);
}

}  // namespace larkspan
