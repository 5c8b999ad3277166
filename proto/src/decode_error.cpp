// DecodeError and the texts of its descriptions.
#include "larkspan/proto/decode_error.h"

#include <utility>

namespace larkspan::proto {

// Description and context stack sit behind one pointer, so a DecodeError is one pointer wide; a
// moved-from error holds a null inner_.
struct DecodeError::Inner {
  std::string description;
  std::vector<Context> stack;
};

DecodeError::DecodeError(std::string description)
    : inner_(std::make_unique<Inner>(Inner{std::move(description), {}})) {}

// A deep copy of the description and stack; a moved-from source copies as another null error.
DecodeError::DecodeError(const DecodeError& other)
    : inner_(other.inner_ ? std::make_unique<Inner>(*other.inner_) : nullptr) {}

DecodeError& DecodeError::operator=(const DecodeError& other) {
  // Skips a needless allocation and copy when an error is assigned to itself.
  if (this != &other) inner_ = other.inner_ ? std::make_unique<Inner>(*other.inner_) : nullptr;
  return *this;
}

DecodeError::DecodeError(DecodeError&& other) noexcept = default;
DecodeError& DecodeError::operator=(DecodeError&& other) noexcept = default;
DecodeError::~DecodeError() = default;

// Dereferences inner_, so it needs an error that was constructed with a description and not moved
// from.
void DecodeError::push(std::string_view message, std::string_view field) {
  inner_->stack.push_back({message, field});
}

const std::string& DecodeError::description() const {
  return inner_->description;
}

const std::vector<DecodeError::Context>& DecodeError::stack() const {
  return inner_->stack;
}

// Contexts print in push order, each as "message.field: ", before the description; with one
// context {"Vector", "metadata"} and "invalid varint" the text is "failed to decode Protobuf
// message: Vector.metadata: invalid varint".
std::string DecodeError::to_string() const {
  std::string text = "failed to decode Protobuf message: ";
  for (const Context& context : inner_->stack) {
    text.append(context.message).append(".").append(context.field).append(": ");
  }
  text += inner_->description;
  return text;
}

namespace decode_errors {

DecodeError invalid_varint() {
  return DecodeError("invalid varint");
}
DecodeError buffer_underflow() {
  return DecodeError("buffer underflow");
}
DecodeError delimited_length_exceeded() {
  return DecodeError("delimited length exceeded");
}
DecodeError unexpected_end_group_tag() {
  return DecodeError("unexpected end group tag");
}
DecodeError recursion_limit_reached() {
  return DecodeError("recursion limit reached");
}
// The key is printed as its raw decimal value.
DecodeError invalid_key_value(std::uint64_t key) {
  return DecodeError("invalid key value: " + std::to_string(key));
}
DecodeError invalid_wire_type_value(std::uint64_t value) {
  return DecodeError("invalid wire type value: " + std::to_string(value));
}
DecodeError invalid_tag_value_zero() {
  return DecodeError("invalid tag value: 0");
}
// For example "invalid wire type: Varint (expected LengthDelimited)", using the names
// wire_type_name gives.
DecodeError invalid_wire_type(WireType actual, WireType expected) {
  std::string text = "invalid wire type: ";
  text.append(wire_type_name(actual)).append(" (expected ");
  text.append(wire_type_name(expected)).append(")");
  return DecodeError(std::move(text));
}
DecodeError invalid_utf8() {
  return DecodeError("invalid string value: data is not UTF-8 encoded");
}

}  // namespace decode_errors
}  // namespace larkspan::proto
