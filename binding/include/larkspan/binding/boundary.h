// The catch point of every entry from Python: C++ exceptions become UnexpectedFailure.
#pragma once

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "larkspan/binding/py_err.h"
#include "larkspan/common/thread_exit.h"

namespace larkspan::binding {

// An unmet internal expectation; surfaces in Python as UnexpectedFailure with this text.
class InternalFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sets UnexpectedFailure (with `what`, or a generic text when null) as the pending exception.
// Should even that fail, the process cannot continue: it says so on stderr and aborts.
void raise_unexpected_failure(const char* what);

// Runs `body` (returning PyResult<PyRef>, or PyRef when it fails only by throwing) and hands its
// outcome to the interpreter: a new reference, or null with the exception set. Not noexcept: a
// thread that CPython ends while it waits for the interpreter lock (at exit) unwinds through
// here, and must be let through.
template <class Body>
PyObject* boundary(Body&& body) {
  try {
    auto result = std::forward<Body>(body)();
    if constexpr (std::is_same_v<decltype(result), PyRef>) {
      return result.release();
    } else {
      static_assert(std::is_same_v<decltype(result), PyResult<PyRef>>);
      if (result.ok()) return std::move(result).value().release();
      std::move(result).error().restore();
      return nullptr;
    }
  } catch (const std::exception& e) {
    raise_unexpected_failure(e.what());
  } catch (...) {
    if (catching_thread_exit()) throw;
    raise_unexpected_failure(nullptr);
  }
  return nullptr;
}

}  // namespace larkspan::binding
