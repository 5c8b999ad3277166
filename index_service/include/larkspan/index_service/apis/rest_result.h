// RestResponse and RestError: the outcome of one controller operation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "larkspan/common/result.h"
#include "larkspan/index_service/http/http_client.h"

namespace larkspan::index_service {

template <class T>
struct RestResponse {
  std::uint16_t status = 0;
  std::string body;         // decoded text
  std::optional<T> parsed;  // absent when the body does not read as JSON
};

template <class E>
class RestError {
 public:
  struct Transport {
    http::TransportError error;
  };
  struct Json {
    std::string text;
  };
  struct Io {
    std::string text;
  };
  using Response = RestResponse<E>;
  using Variant = std::variant<Transport, Json, Io, Response>;

  RestError(Variant variant) : variant_(std::move(variant)) {}  // NOLINT: implicit
  const Variant& variant() const { return variant_; }
  Variant& variant() { return variant_; }

 private:
  Variant variant_;
};

template <class S, class E>
using RestResult = Result<RestResponse<S>, RestError<E>>;

}  // namespace larkspan::index_service
