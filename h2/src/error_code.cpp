// The names of the HTTP/2 error codes of RST_STREAM and GOAWAY.
#include "larkspan/h2/error_code.h"

#include <array>
#include <string_view>

namespace larkspan::h2 {

// Names come from a table indexed by the code itself, so each name must stay at the position of
// its code: index 0 is NO_ERROR, index 13 is HTTP_1_1_REQUIRED.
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
  // Codes 0 through 13 are named; any larger code, which the unsigned type makes the only way to
  // miss the table, gets the generic form, e.g. 14 gives "error code 14".
  if (error_code < kNames.size()) return std::string(kNames[error_code]);
  return "error code " + std::to_string(error_code);
}

}  // namespace larkspan::h2
