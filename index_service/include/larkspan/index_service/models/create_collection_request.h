// CreateCollectionRequest: the body of the collection-creation request.
#pragma once

#include <string>
#include <tuple>

#include "larkspan/index_service/models/model_field.h"

namespace larkspan::index_service {

struct CreateCollectionRequest {
  std::string name;
  std::string source;

  static constexpr auto fields() {
    return std::tuple{
        ModelField{"name", &CreateCollectionRequest::name},
        ModelField{"source", &CreateCollectionRequest::source},
    };
  }
  // Appends `{"name":...,"source":...}`, both always written.
  void serialize(std::string& out) const;

  bool operator==(const CreateCollectionRequest& other) const = default;
};

}  // namespace larkspan::index_service
