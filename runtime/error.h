// The error of the async runtime: building it, or using a handle whose runtime is gone.
#pragma once

#include <string>
#include <system_error>

namespace larkspan::runtime {

struct Error {
  std::error_code code;  // the operating system's cause, when there is one
  std::string message;

  const std::string& to_string() const { return message; }
};

// Fixed texts, so that callers can tell the cases apart in tests and messages.
inline constexpr const char kShutDownText[] = "the async runtime has shut down";
inline constexpr const char kNestedBlockText[] =
    "cannot block on an async runtime from a thread that is already running one";
inline constexpr const char kAbandonedText[] = "the operation was dropped before it finished";

}  // namespace larkspan::runtime
