// WhoamiResponse: the body of `GET /actions/whoami`, which names the API key's project.
#pragma once

#include <string>
#include <string_view>

#include "larkspan/common/result.h"
#include "larkspan/index_service/json/error.h"
#include "larkspan/index_service/json/node.h"

namespace larkspan::index_service {

struct WhoamiResponse {
  std::string project_name;
  std::string user_label;
  std::string user_name;

  // The whole body: an object with the three keys, each exactly once and holding a string (other
  // keys skipped whatever their values), or an array of exactly three strings in field order.
  // Fails with the reader's error, or with a data error (an Error without position).
  [[nodiscard]] static Result<WhoamiResponse, json::Error> deserialize(std::string_view body);
  [[nodiscard]] static Result<WhoamiResponse, json::Error> from_node(const json::Node& node);

  bool operator==(const WhoamiResponse& other) const = default;
};

}  // namespace larkspan::index_service
