// Metadata nested as proto::testing::nested_kind writes it.
#pragma once

#include <string_view>
#include <utility>

#include "larkspan/client_sdk/data_types/metadata.h"

namespace larkspan::testing {

// `depth` lists and dicts of the one key k around the number 1.0: from the inside out, level by
// level, `kinds` (repeated) says which ('l' or 'd').
inline MetadataValue nested_metadata(int depth, std::string_view kinds) {
  MetadataValue value = MetadataValue::NumberVal{1.0};
  for (int level = 0; level < depth; ++level) {
    if (kinds[static_cast<std::size_t>(level) % kinds.size()] == 'l') {
      MetadataValue::ListVal list;
      list.value.push_back(std::move(value));
      value = std::move(list);
    } else {
      MetadataValue::DictVal dict;
      dict.value.emplace("k", std::move(value));
      value = std::move(dict);
    }
  }
  return value;
}

}  // namespace larkspan::testing
