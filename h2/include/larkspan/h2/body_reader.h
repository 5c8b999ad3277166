// What a call does with its reply body as the connection receives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "larkspan/h2/status.h"

namespace larkspan::h2 {

// Runs on the thread that reads the connection, under the connection's lock: it must not block.
// The call's owner reads the outcome once the call has ended.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // The next piece of the body. A status stops the reply: the stream is reset (CANCEL) and the
  // call ends with that status.
  virtual std::optional<Status> read(const std::uint8_t* data, std::size_t size) = 0;
};

}  // namespace larkspan::h2
