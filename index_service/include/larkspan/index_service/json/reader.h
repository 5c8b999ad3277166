// The JSON reader: one whole text, optionally surrounded by whitespace, into the buffered tree.
#pragma once

#include <cstddef>
#include <string_view>

#include "larkspan/common/result.h"
#include "larkspan/index_service/json/error.h"
#include "larkspan/index_service/json/node.h"

namespace larkspan::index_service::json {

// Arrays and objects nested deeper than this are refused, so that no decoder of the tree can
// exhaust the stack on hostile input.
inline constexpr std::size_t kMaxDepth = 127;

// Numbers become unsigned nodes (no sign, no fraction or exponent, fits 64 bits), signed nodes
// (negative, no fraction or exponent, fits 64 bits) or float nodes (everything else, -0
// included); a number beyond the float range is an error. Strings must be valid UTF-8.
[[nodiscard]] Result<Node, Error> read(std::string_view text);

}  // namespace larkspan::index_service::json
