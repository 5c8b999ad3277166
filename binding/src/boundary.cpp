// UnexpectedFailure and the last-resort handling of failures at the Python boundary.
#include "larkspan/binding/boundary.h"

#include <cstdio>
#include <cstdlib>

namespace larkspan::binding {
namespace {

constexpr char kGenericFailure[] = "an internal failure without a message occurred";

// Process-wide and never released, like the classes it accompanies.
PyObject* g_unexpected_failure = nullptr;

// The BaseException subclass raised for internal failures.
PyObject* unexpected_failure_type() {
  if (g_unexpected_failure == nullptr) {
    g_unexpected_failure = PyErr_NewExceptionWithDoc(
        "larkspan.UnexpectedFailure",
        "An internal failure of the extension (a bug, or memory exhaustion).", PyExc_BaseException,
        nullptr);
  }
  return g_unexpected_failure;
}

}  // namespace

void raise_unexpected_failure(const char* what) {
  try {
    PyObject* type = unexpected_failure_type();
    if (type == nullptr) throw InternalFailure("cannot create UnexpectedFailure");
    PyErr_SetString(type, what != nullptr && *what != '\0' ? what : kGenericFailure);
  } catch (...) {
    if (catching_thread_exit()) throw;
    std::fputs("uncaught panic at ffi boundary\n", stderr);
    std::fflush(stderr);
    std::abort();
  }
}

}  // namespace larkspan::binding
