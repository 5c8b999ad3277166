// Taking the interpreter lock on a thread that Python did not start (a runtime worker).
#pragma once

#include <Python.h>

namespace larkspan::py {

// PyGILState_Ensure for a thread of ours. The thread keeps one thread state from its first call
// on, made while forks wait: this interpreter's fork child takes CPython's thread-state list
// lock before it resets it, so a thread state made or deleted without the interpreter lock
// (what PyGILState_Ensure and Release do for a thread that has none) at the moment of a fork
// leaves that child waiting for ever. Like a daemon thread's, the state lasts until the
// interpreter ends. Release with PyGILState_Release.
PyGILState_STATE ensure_gil_on_foreign_thread();

}  // namespace larkspan::py
