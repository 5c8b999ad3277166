// The non-generic steps of SdkError::from_rest_error.
#include "larkspan/client_sdk/errors/from_rest_error.h"

#include "larkspan/index_service/http/status_text.h"

namespace larkspan::rest_errors {

// A connect failure is reported with the client's region. Any other transport failure becomes
// OperationFailed with kUnknownCode and the transport's text.
SdkError from_transport(index_service::http::TransportError error, const std::string& region) {
  if (error.is_connect) {
    return SdkError::ControllerConnectionError{region, std::move(error.text)};
  }
  return SdkError::OperationFailed{kUnknownCode, std::move(error.text)};
}

// The code shown is status_text of the HTTP status, and the response body becomes the underlying
// error.
SdkError from_error_status(std::uint16_t status, std::string body) {
  return SdkError::OperationFailed{index_service::http::status_text(status), std::move(body)};
}

SdkError from_layer_error(std::string_view module, std::string_view detail) {
  return SdkError::RuntimeError{"error in " + std::string(module) + ": " + std::string(detail)};
}

}  // namespace larkspan::rest_errors
