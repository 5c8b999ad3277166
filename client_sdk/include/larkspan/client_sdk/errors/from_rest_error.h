// SdkError::from_rest_error: how a failed controller operation reaches the SDK's caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "larkspan/client_sdk/errors/sdk_error.h"
#include "larkspan/index_service/apis/rest_result.h"

namespace larkspan {
namespace rest_errors {

// The words naming the layers in "error in {module}: {detail}".
inline constexpr char kJsonModule[] = "JSON";
inline constexpr char kIoModule[] = "IO";
// The code of a transport error that carries no HTTP status.
inline constexpr char kUnknownCode[] = "unknown";

// ControllerConnectionError when the connection could not be set up, else OperationFailed
// with the code "unknown"; both carry the HTTP client's text.
SdkError from_transport(index_service::http::TransportError error, const std::string& region);
// OperationFailed: the status text ("404 Not Found") and the body exactly as received.
SdkError from_error_status(std::uint16_t status, std::string body);
// RuntimeError "error in {module}: {detail}".
SdkError from_layer_error(std::string_view module, std::string_view detail);

}  // namespace rest_errors

template <class E>
SdkError SdkError::from_rest_error(index_service::RestError<E> error, const std::string& region) {
  using Rest = index_service::RestError<E>;
  return std::visit(
      [&](auto&& variant) -> SdkError {
        using V = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<V, typename Rest::Transport>) {
          return rest_errors::from_transport(std::move(variant.error), region);
        } else if constexpr (std::is_same_v<V, typename Rest::Json>) {
          return rest_errors::from_layer_error(rest_errors::kJsonModule, variant.text);
        } else if constexpr (std::is_same_v<V, typename Rest::Io>) {
          return rest_errors::from_layer_error(rest_errors::kIoModule, variant.text);
        } else {
          // Which error variant the body parsed to never changes the outcome.
          return rest_errors::from_error_status(variant.status, std::move(variant.body));
        }
      },
      std::move(error.variant()));
}

}  // namespace larkspan
