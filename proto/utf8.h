// Strict UTF-8 validation of decoded strings (no surrogates, no overlong forms, at most U+10FFFF).
#pragma once

#include <cstddef>
#include <cstdint>

namespace larkspan::proto {

bool is_valid_utf8(const std::uint8_t* data, std::size_t size);

}  // namespace larkspan::proto
