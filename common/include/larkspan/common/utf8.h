// UTF-8: strict decoding and validation (no surrogates, no overlong forms, at most U+10FFFF)
// and encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace larkspan {

// One sequence read from the start of some bytes.
struct Utf8Sequence {
  // Bytes taken: the whole sequence when it is well formed, else its maximal malformed subpart
  // (at least 1), which a lossy reader replaces by one U+FFFD.
  std::size_t length = 0;
  std::optional<char32_t> code_point;  // absent when malformed
};

// The sequence at the start of `data` (`size` > 0).
Utf8Sequence decode_utf8_sequence(const std::uint8_t* data, std::size_t size);
inline Utf8Sequence decode_utf8_sequence(std::string_view text) {
  return decode_utf8_sequence(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool is_valid_utf8(const std::uint8_t* data, std::size_t size);
inline bool is_valid_utf8(std::string_view text) {
  return is_valid_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Appends the UTF-8 form of a code point (at most U+10FFFF, not a surrogate).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace larkspan
