// Telling a thread's forced unwinding apart from an exception inside `catch (...)`.
#pragma once

#include <exception>

namespace larkspan {

// Inside a `catch (...)` handler: true when what is caught is no C++ exception but the unwinding
// that ends the thread (pthread_exit, e.g. CPython ending a thread that waits for the interpreter
// lock at exit), which must be rethrown, never swallowed. Asked this way rather than with
// `catch (abi::__forced_unwind&)`, which binds a reference to no object.
inline bool catching_thread_exit() {
  return std::current_exception() == nullptr;
}

}  // namespace larkspan
