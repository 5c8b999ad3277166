// Writes one compact JSON object member by member, placing the braces and commas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "larkspan/index_service/json/writer.h"

namespace larkspan::index_service::json {

class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  // Starts a member and returns the buffer, where the caller writes the member's value.
  std::string& key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    append_string(out_, name);
    out_ += ':';
    return out_;
  }
  // Members written only when present.
  void text(std::string_view name, const std::optional<std::string>& value) {
    if (value.has_value()) append_string(key(name), *value);
  }
  void integer(std::string_view name, const std::optional<std::int32_t>& value) {
    if (value.has_value()) append_signed(key(name), *value);
  }
  void boolean(std::string_view name, const std::optional<bool>& value) {
    if (value.has_value()) key(name) += *value ? "true" : "false";
  }

  void close() { out_ += '}'; }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace larkspan::index_service::json
