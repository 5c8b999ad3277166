// Why a call on a channel ended without its whole reply, as the HTTP/2 side saw it.
#pragma once

#include <cstdint>
#include <string>

namespace larkspan::h2 {

struct CallFailure {
  enum class Kind {
    kNotReady,            // the channel could not take the call
    kAbandoned,           // the call was dropped before its connection ended it
    kNotSent,             // its request could not be sent
    kConnectionLost,      // the connection ended before the call did
    kReset,               // the stream was closed or reset early (`error_code`)
    kCancelled,           // its caller gave it up
    kHeaderBlockOverCap,  // a reply header block went over Core::kMaxHeaderBlockBytes
    kBodyOverLimit,       // the call's BodyReader stopped a body over its limit
  };

  Kind kind = Kind::kConnectionLost;
  std::string message;  // what users see
  std::uint32_t error_code = 0;

  bool operator==(const CallFailure&) const = default;
};

}  // namespace larkspan::h2
