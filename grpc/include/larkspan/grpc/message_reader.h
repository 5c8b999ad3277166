// Reads the length-prefixed messages of a gRPC reply body: keeps the first, skips the rest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "larkspan/h2/body_reader.h"

namespace larkspan::grpc {

// The largest reply message that is accepted (4 MiB); the body buffer never grows past it.
inline constexpr std::size_t kMaxReplyMessageBytes = 4 * 1024 * 1024;

// As the reader of a call's reply body it stops the reply at a first message over the limit,
// before buffering it (the call then ends with ResourceExhausted).
class MessageReader final : public h2::BodyReader {
 public:
  explicit MessageReader(std::size_t max_message_bytes = kMaxReplyMessageBytes)
      : max_message_bytes_(max_message_bytes) {}

  // Takes the next piece of the body. Returns false once the first message has announced a
  // length above the limit; the reader then ignores everything else.
  bool feed(const std::uint8_t* data, std::size_t size);

  std::optional<std::string> read(const std::uint8_t* data, std::size_t size) override;

  bool has_message() const { return complete_; }
  bool compressed() const { return compressed_; }
  std::string take_message() { return std::move(message_); }
  // The body stopped inside a message (its prefix or its bytes).
  bool inside_message() const { return prefix_filled_ > 0 || remaining_ > 0; }

 private:
  std::size_t max_message_bytes_;
  std::array<std::uint8_t, 5> prefix_{};
  std::size_t prefix_filled_ = 0;
  std::size_t remaining_ = 0;  // bytes of the current message still to come
  bool collecting_ = false;    // the current message is the first one
  bool complete_ = false;
  bool compressed_ = false;
  std::string message_;
  std::optional<std::uint32_t> oversized_;
};

}  // namespace larkspan::grpc
