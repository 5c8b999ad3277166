// _larkspan_testing: a test-only extension that reaches the SDK core from Python.
#include "larkspan/binding/boundary.h"
#include "larkspan/module/utils/errors.h"
#include "registry.h"

namespace larkspan::testing {

std::vector<PyMethodDef>& registered_methods() {
  // A function-local static is built on first use, whichever file's registrar runs first, and it
  // starts out holding only the sentinel.
  static std::vector<PyMethodDef> methods{{nullptr, nullptr, 0, nullptr}};
  return methods;
}

std::vector<InitHook>& registered_init_hooks() {
  static std::vector<InitHook> hooks;
  return hooks;
}

InitHookRegistrar::InitHookRegistrar(InitHook hook) {
  registered_init_hooks().push_back(hook);
}

MethodRegistrar::MethodRegistrar(std::initializer_list<PyMethodDef> methods) {
  auto& table = registered_methods();
  // Inserting before end() - 1 keeps the sentinel last: a table [S] given {a, b} becomes [a, b,
  // S].
  table.insert(table.end() - 1, methods.begin(), methods.end());
}

namespace {

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "_larkspan_testing",
    nullptr,
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The steps run in order: import larkspan, adopt its error class, run every init hook, then create
// the module, so the classes are adopted before any function can be called.
PyResult<PyRef> create_module() {
  // Share the real module's exception class, so tests see the very class users see.
  PyRef larkspan = PyRef::steal(PyImport_ImportModule("larkspan"));
  if (!larkspan) return binding::fetched();
  PyRef op_error = PyRef::steal(PyObject_GetAttrString(larkspan.get(), "LarkspanOpError"));
  if (!op_error) return binding::fetched();
  LarkspanOpError::adopt_for_tests(op_error.get());
  for (InitHook hook : registered_init_hooks()) {
    if (hook(larkspan.get()) < 0) return binding::fetched();
  }
  PyRef module = PyRef::steal(PyModule_Create(&g_module_def));
  if (!module) return binding::fetched();
  // PyModule_AddFunctions reads the table up to the sentinel that MethodRegistrar keeps at its
  // end.
  if (PyModule_AddFunctions(module.get(), registered_methods().data()) < 0) {
    return binding::fetched();
  }
  return module;
}

}  // namespace
}  // namespace larkspan::testing

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__larkspan_testing() {
  // The module comes from create_module run inside binding::boundary.
  return larkspan::binding::boundary(&larkspan::testing::create_module);
}
