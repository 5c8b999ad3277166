// Hex helpers shared by the codec tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace larkspan::proto::testing {

// "0a 01 61" -> {0x0a, 0x01, 0x61}; spaces are ignored.
inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    // Characters above '9' get bit 0x20 set, which folds upper case to lower, so 'A' and 'a' both
    // give 10. Characters other than hex digits and spaces are not checked.
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    // The first digit of each pair waits in high; a last unpaired digit is never written.
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

inline std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  std::string hex;
  char buffer[4];
  for (std::uint8_t byte : bytes) {
    // The buffer holds a space, two digits and the terminator. The space is left out before the
    // first byte, so the result reads "0a 01 61" with no leading blank.
    std::snprintf(buffer, sizeof buffer, hex.empty() ? "%02x" : " %02x", byte);
    hex += buffer;
  }
  return hex;
}

template <class M>
std::string encoded_hex(const M& message) {
  std::vector<std::uint8_t> out;
  message.encode(out);
  return to_hex(out);
}

}  // namespace larkspan::proto::testing
