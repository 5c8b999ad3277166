// The compact JSON writer's pieces: strings with the standard escaping, integers, floats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace larkspan::index_service::json {

// Double-quoted; backslash before '"' and '\\'; \b \t \n \f \r by name; other bytes below 0x20
// as \u00xx (lower-case hex); every other byte (0x7F, '/', UTF-8 sequences) unchanged.
void append_string(std::string& out, std::string_view text);
// Plain decimal, a minus sign when negative.
void append_signed(std::string& out, std::int64_t value);
void append_unsigned(std::string& out, std::uint64_t value);
// The shortest text that reads back as the same double, with ".0" added when that text would
// read as an integer (1536.0, -0.0); "null" for NaN and the infinities, which JSON cannot hold.
void append_float(std::string& out, double value);

}  // namespace larkspan::index_service::json
