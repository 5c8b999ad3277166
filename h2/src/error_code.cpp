// The HTTP/2 error codes of RST_STREAM and GOAWAY, as the statuses and names calls end with.
#include "larkspan/h2/error_code.h"

#include <array>
#include <string_view>

namespace larkspan::h2 {

StatusCode status_code_from_h2_error(std::uint32_t error_code) {
  switch (error_code) {
    case 0x0:  // NO_ERROR: the stream ended before its reply did
    case 0x1:  // PROTOCOL_ERROR
    case 0x2:  // INTERNAL_ERROR
    case 0x3:  // FLOW_CONTROL_ERROR
    case 0x4:  // SETTINGS_TIMEOUT
    case 0x6:  // FRAME_SIZE_ERROR
    case 0x9:  // COMPRESSION_ERROR
    case 0xa:  // CONNECT_ERROR
    case 0xd:  // HTTP_1_1_REQUIRED
      return StatusCode::kInternal;
    case 0x7:  // REFUSED_STREAM
      return StatusCode::kUnavailable;
    case 0x8:  // CANCEL
      return StatusCode::kCancelled;
    case 0xb:  // ENHANCE_YOUR_CALM
      return StatusCode::kResourceExhausted;
    case 0xc:  // INADEQUATE_SECURITY
      return StatusCode::kPermissionDenied;
    default:  // STREAM_CLOSED and codes the standard does not define
      return StatusCode::kUnknown;
  }
}

std::string h2_error_name(std::uint32_t error_code) {
  static constexpr std::array<std::string_view, 14> kNames = {"NO_ERROR",
                                                              "PROTOCOL_ERROR",
                                                              "INTERNAL_ERROR",
                                                              "FLOW_CONTROL_ERROR",
                                                              "SETTINGS_TIMEOUT",
                                                              "STREAM_CLOSED",
                                                              "FRAME_SIZE_ERROR",
                                                              "REFUSED_STREAM",
                                                              "CANCEL",
                                                              "COMPRESSION_ERROR",
                                                              "CONNECT_ERROR",
                                                              "ENHANCE_YOUR_CALM",
                                                              "INADEQUATE_SECURITY",
                                                              "HTTP_1_1_REQUIRED"};
  if (error_code < kNames.size()) return std::string(kNames[error_code]);
  return "error code " + std::to_string(error_code);
}

}  // namespace larkspan::h2
