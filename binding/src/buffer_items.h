// Items of a buffer loaded and stored as unaligned bytes; float32 ones as iterating gives them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace larkspan::binding {

template <class T>
T load(const char* item) {
  T value;
  std::memcpy(&value, item, sizeof value);
  return value;
}

// Iterating a float32 buffer widens each item to a double and narrowing gives it back, except
// that the widening quiets a signalling NaN; do the same here.
inline float as_iterated(std::uint32_t bits) {
  const bool nan = (bits & 0x7FFFFFFFu) > 0x7F800000u;
  return std::bit_cast<float>(bits | (nan ? 0x00400000u : 0u));
}

inline float single_as_iterated(const char* item) {
  return as_iterated(load<std::uint32_t>(item));
}

inline void store_le(std::uint8_t* out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &bits, sizeof bits);
  } else {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

}  // namespace larkspan::binding
