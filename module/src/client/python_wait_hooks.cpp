// Running the progress line and the signal handlers in the interpreter.
#include "client/python_wait_hooks.h"

#include <string>

#include "larkspan/binding/py_ref.h"

namespace larkspan::py {

bool PythonWaitHooks::print_progress(std::string_view line) {
  // Run as source rather than by calling the built-in, so that a `print` of `__main__` wins.
  const std::string source = "print(\"" + std::string(line) + "\", flush=True)";
  PyObject* main_module = PyImport_AddModule("__main__");  // borrowed
  if (main_module == nullptr) {
    PyErr_Clear();
    return false;
  }
  PyObject* globals = PyModule_GetDict(main_module);  // borrowed
  binding::PyRef result =
      binding::PyRef::steal(PyRun_String(source.c_str(), Py_file_input, globals, globals));
  if (!result) {
    PyErr_Clear();
    return false;
  }
  return true;
}

bool PythonWaitHooks::signal_pending() {
  // Handlers run only on the main thread; elsewhere this reports nothing.
  if (PyErr_CheckSignals() == 0) return false;
  PyErr_Clear();
  return true;
}

}  // namespace larkspan::py
