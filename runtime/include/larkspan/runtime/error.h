// The error of the async runtime: building it, or using a handle whose runtime is gone.
#pragma once

#include <string>
#include <system_error>

namespace larkspan::runtime {

struct Error {
  // What went wrong, for callers to branch on; `message` is for people.
  enum class Kind {
    kStart,        // the runtime could not be built (`code` says why)
    kShutDown,     // the runtime has been shut down
    kNestedBlock,  // the calling thread already runs a runtime
    kAbandoned,    // the operation was dropped unfinished
    kInherited,    // the runtime was copied from the parent process by fork()
  };

  Kind kind = Kind::kStart;
  std::error_code code;  // the operating system's cause, when there is one
  std::string message;

  const std::string& to_string() const { return message; }

  static Error of(Kind kind);
};

// Fixed texts, so that tests and messages can name the cases.
inline constexpr const char kShutDownText[] = "the async runtime has shut down";
inline constexpr const char kNestedBlockText[] =
    "cannot block on an async runtime from a thread that is already running one";
inline constexpr const char kAbandonedText[] = "the operation was dropped before it finished";
inline constexpr const char kInheritedText[] =
    "the async runtime belongs to the parent of this forked process";

inline Error Error::of(Kind kind) {
  switch (kind) {
    case Kind::kShutDown:
      return Error{kind, {}, kShutDownText};
    case Kind::kNestedBlock:
      return Error{kind, {}, kNestedBlockText};
    case Kind::kAbandoned:
      return Error{kind, {}, kAbandonedText};
    case Kind::kInherited:
      return Error{kind, {}, kInheritedText};
    case Kind::kStart:
      break;
  }
  return Error{kind, {}, "failed to start the async runtime"};
}

}  // namespace larkspan::runtime
