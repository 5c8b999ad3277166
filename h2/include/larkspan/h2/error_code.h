// HTTP/2 error codes (RST_STREAM, GOAWAY): the standard status mapping of each, and its name.
#pragma once

#include <cstdint>
#include <string>

#include "larkspan/h2/status.h"

namespace larkspan::h2 {

// The code of a stream given up by its client (RFC 9113, section 7).
inline constexpr std::uint32_t kCancelErrorCode = 0x8;

StatusCode status_code_from_h2_error(std::uint32_t error_code);
std::string h2_error_name(std::uint32_t error_code);

}  // namespace larkspan::h2
