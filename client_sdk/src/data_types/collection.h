// Collection: the description of a collection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace larkspan {

struct Collection {
  std::string name;
  std::string source;
  std::optional<std::int32_t> vector_count;
  std::optional<std::int32_t> size;
  std::optional<std::string> status;

  bool operator==(const Collection&) const = default;
};

}  // namespace larkspan
