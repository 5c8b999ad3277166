// What a call does with its reply body as the connection receives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace larkspan::h2 {

// Runs on the thread that reads the connection, under the connection's lock: it must not block.
// The call's owner reads the outcome once the call has ended.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // The next piece of the body. A text stops the reply, for a body over a limit of the reader's:
  // the stream is reset (CANCEL) and the call ends (kBodyOverLimit) with that text.
  virtual std::optional<std::string> read(const std::uint8_t* data, std::size_t size) = 0;
};

}  // namespace larkspan::h2
