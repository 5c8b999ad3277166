// Strict UTF-8 validation, with a fast path for ASCII runs.
#include "larkspan/common/utf8.h"

#include <cstring>

namespace larkspan {
namespace {

bool continuation(std::uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

bool in_range(std::uint8_t byte, std::uint8_t low, std::uint8_t high) {
  return byte >= low && byte <= high;
}

}  // namespace

bool is_valid_utf8(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    if (size - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    std::uint8_t lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t left = size - i - 1;
    const std::uint8_t* next = data + i + 1;
    if (in_range(lead, 0xC2, 0xDF)) {
      if (left < 1 || !continuation(next[0])) return false;
      i += 2;
    } else if (in_range(lead, 0xE0, 0xEF)) {
      if (left < 2) return false;
      std::uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;   // overlong below U+0800
      std::uint8_t high = lead == 0xED ? 0x9F : 0xBF;  // surrogates
      if (!in_range(next[0], low, high) || !continuation(next[1])) return false;
      i += 3;
    } else if (in_range(lead, 0xF0, 0xF4)) {
      if (left < 3) return false;
      std::uint8_t low = lead == 0xF0 ? 0x90 : 0x80;   // overlong below U+10000
      std::uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;  // above U+10FFFF
      if (!in_range(next[0], low, high) || !continuation(next[1]) || !continuation(next[2])) {
        return false;
      }
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace larkspan
