// DecodeError: why a message could not be decoded, with the fields the error passed through.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "larkspan/proto/wire.h"

namespace larkspan::proto {

class DecodeError {
 public:
  // One level the error passed through: a field of a message, both named as in the schema.
  struct Context {
    std::string_view message;
    std::string_view field;
    bool operator==(const Context&) const = default;
  };

  explicit DecodeError(std::string description);
  DecodeError(const DecodeError& other);
  DecodeError& operator=(const DecodeError& other);
  DecodeError(DecodeError&& other) noexcept;
  DecodeError& operator=(DecodeError&& other) noexcept;
  ~DecodeError();

  // Records the field of `message` that the error is leaving; names must be static texts.
  void push(std::string_view message, std::string_view field);

  const std::string& description() const;
  // Innermost level first.
  const std::vector<Context>& stack() const;

  // "failed to decode Protobuf message: " + "{message}.{field}: " per level + description.
  std::string to_string() const;

 private:
  // Kept behind a pointer: a Result carrying a DecodeError stays as small as its value.
  struct Inner;
  std::unique_ptr<Inner> inner_;
};

namespace decode_errors {

DecodeError invalid_varint();
DecodeError buffer_underflow();
DecodeError delimited_length_exceeded();
DecodeError unexpected_end_group_tag();
DecodeError recursion_limit_reached();
DecodeError invalid_key_value(std::uint64_t key);
DecodeError invalid_wire_type_value(std::uint64_t value);
DecodeError invalid_tag_value_zero();
DecodeError invalid_wire_type(WireType actual, WireType expected);
DecodeError invalid_utf8();

}  // namespace decode_errors
}  // namespace larkspan::proto
