// CreateCollectionRequest: the body of the collection-creation request.
#pragma once

#include <string>

namespace larkspan::index_service {

struct CreateCollectionRequest {
  std::string name;
  std::string source;

  // Appends `{"name":...,"source":...}`, both always written.
  void serialize(std::string& out) const;

  bool operator==(const CreateCollectionRequest& other) const = default;
};

}  // namespace larkspan::index_service
