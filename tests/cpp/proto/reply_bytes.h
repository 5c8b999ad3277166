// A query reply's match fields written byte by byte, for the readers' tests.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "proto/metadata_bytes.h"

namespace larkspan::proto::testing {

inline std::string fixed32(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>(bits >> (8 * i));
  return out;
}
inline std::string match(std::string_view fields) {
  return record(0x12, fields);
}
inline std::string id(std::string_view text) {
  return record(0x0a, text);
}
inline std::string score(float value) {
  return "\x15" + fixed32(value);
}

}  // namespace larkspan::proto::testing
