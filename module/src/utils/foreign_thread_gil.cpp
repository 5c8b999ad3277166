// A lasting thread state for the runtime workers that enter the interpreter.
#include "utils/foreign_thread_gil.h"

#include "larkspan/runtime/defer_forks.h"
#include "larkspan/runtime/process_exit.h"

namespace larkspan::py {

PyGILState_STATE ensure_gil_on_foreign_thread() {
  if (PyGILState_GetThisThreadState() == nullptr) {
    // Needs no interpreter lock: only the list lock, which nothing holds across a fork's wait.
    const runtime::DeferForks no_fork;
    // Bound to this thread with a count of one, so that Release never deletes it. On failure
    // PyGILState_Ensure makes a passing one, as before.
    PyThreadState_New(PyInterpreterState_Main());
  }
  // Once the interpreter finalises, the lock never comes: the process's exit does not wait.
  const runtime::UnboundedWait may_never_come;
  return PyGILState_Ensure();
}

}  // namespace larkspan::py
