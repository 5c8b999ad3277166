// Length-prefixed message framing of reply bodies.
#include "larkspan/grpc/message_reader.h"

#include <algorithm>

namespace larkspan::grpc {

// The reader's answer to BodyReader::read: nothing while the body is acceptable, or the text that
// stops the reply once a message was over the limit. For example, a prefix claiming 10 bytes
// against a limit of 8 gives "reply message of 10 bytes is larger than the limit of 8 bytes".
std::optional<std::string> MessageReader::read(const std::uint8_t* data, std::size_t size) {
  if (feed(data, size)) return std::nullopt;
  return "reply message of " + std::to_string(*oversized_) + " bytes is larger than the limit of " +
         std::to_string(max_message_bytes_) + " bytes";
}

// Holds the prefix bytes, then counts down `remaining_` through each message's bytes. Only the
// first message is kept; later ones are counted and dropped. Returns false once a kept message is
// over the limit, and false on every call after that.
bool MessageReader::feed(const std::uint8_t* data, std::size_t size) {
  if (oversized_) return false;
  while (size > 0) {
    // A prefix is read only between messages, so a chunk ending inside a message leaves
    // `remaining_` set for the next call.
    if (remaining_ == 0 && prefix_filled_ < prefix_.size()) {
      const std::size_t take = std::min(size, prefix_.size() - prefix_filled_);
      std::copy_n(data, take, prefix_.begin() + static_cast<std::ptrdiff_t>(prefix_filled_));
      prefix_filled_ += take;
      data += take;
      size -= take;
      // A prefix split across chunks keeps what arrived in `prefix_filled_` and waits for the next
      // call.
      if (prefix_filled_ < prefix_.size()) return true;
      // Big-endian length after the flag byte: the bytes 00 00 00 01 00 give 256.
      const std::uint32_t length = (std::uint32_t{prefix_[1]} << 24) |
                                   (std::uint32_t{prefix_[2]} << 16) |
                                   (std::uint32_t{prefix_[3]} << 8) | std::uint32_t{prefix_[4]};
      prefix_filled_ = 0;
      // Once a message is complete, later ones are not collected, so their bytes move `remaining_`
      // but not `message_`.
      collecting_ = !complete_;
      if (collecting_) {
        // Only a message being kept is checked against the limit; skipped ones may be of any
        // length.
        if (length > max_message_bytes_) {
          oversized_ = length;
          return false;
        }
        compressed_ = prefix_[0] != 0;
        // Grows with the bytes that arrive, not with what the prefix claims.
        message_.reserve(std::min<std::size_t>(length, 64 * 1024));
        // An empty message is complete at once, and `remaining_` stays 0, so the next byte starts
        // another prefix.
        if (length == 0) {
          complete_ = true;
          continue;
        }
      }
      remaining_ = length;
      continue;
    }
    const std::size_t take = std::min(size, remaining_);
    if (collecting_) message_.append(reinterpret_cast<const char*>(data), take);
    remaining_ -= take;
    data += take;
    size -= take;
    if (remaining_ == 0 && collecting_) {
      complete_ = true;
      collecting_ = false;
    }
  }
  return true;
}

}  // namespace larkspan::grpc
