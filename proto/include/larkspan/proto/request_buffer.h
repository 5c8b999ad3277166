// The buffer a request message is encoded into and then handed to the transport by move.
#pragma once

#include <cstddef>
#include <string>

namespace larkspan::proto {

// Bytes kept free at the front of every request buffer for the transport's own use: room for
// the gRPC message prefix, which is written there without moving the message, and in front of
// it for the frames that go out with the first piece of the message (the request's headers,
// as a later request of a connection sends them). The message starts at this offset.
inline constexpr std::size_t kRequestHeadroom = 128;

// A request buffer holding only the headroom, with room for `message_size` bytes after it.
inline std::string new_request_buffer(std::size_t message_size) {
  std::string buffer;
  buffer.reserve(kRequestHeadroom + message_size);
  buffer.resize(kRequestHeadroom);
  return buffer;
}

}  // namespace larkspan::proto
