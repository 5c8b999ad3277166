// Collection: the description of a collection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace larkspan {

namespace index_service {
struct CreateCollectionRequest;
}  // namespace index_service

struct Collection {
  std::string name;
  std::string source;
  std::optional<std::int32_t> vector_count;
  std::optional<std::int32_t> size;
  std::optional<std::string> status;

  // The body of the creation request: name and source; the rest is dropped.
  index_service::CreateCollectionRequest to_create_request() &&;

  bool operator==(const Collection&) const = default;
};

}  // namespace larkspan
