// HTTP/2 error codes (RST_STREAM, GOAWAY) and their names.
#pragma once

#include <cstdint>
#include <string>

namespace larkspan::h2 {

// The code of a stream given up by its client (RFC 9113, section 7).
inline constexpr std::uint32_t kCancelErrorCode = 0x8;

std::string h2_error_name(std::uint32_t error_code);

}  // namespace larkspan::h2
