// ConfigureIndexRequest: the body of the index-scaling request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "larkspan/index_service/models/model_field.h"

namespace larkspan::index_service {

struct ConfigureIndexRequest {
  std::optional<std::int32_t> replicas;
  std::optional<std::string> pod_type;

  static constexpr auto fields() {
    return std::tuple{
        ModelField{"replicas", &ConfigureIndexRequest::replicas},
        ModelField{"pod_type", &ConfigureIndexRequest::pod_type},
    };
  }
  // Appends `replicas` then `pod_type`, each only when present; `{}` when neither is.
  void serialize(std::string& out) const;

  bool operator==(const ConfigureIndexRequest& other) const = default;
};

}  // namespace larkspan::index_service
