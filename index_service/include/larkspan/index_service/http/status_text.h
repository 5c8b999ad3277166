// "404 Not Found": an HTTP status code with its registered reason phrase.
#pragma once

#include <cstdint>
#include <string>

namespace larkspan::index_service::http {

// A code without a registered phrase reads "<unknown status code>" in place of the phrase.
std::string status_text(std::uint16_t code);

}  // namespace larkspan::index_service::http
