// Each file of the test extension registers its own functions here, before the module exists.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <initializer_list>
#include <vector>

namespace larkspan::testing {

// The sentinel-terminated table of every registered function.
std::vector<PyMethodDef>& registered_methods();

struct MethodRegistrar {
  MethodRegistrar(std::initializer_list<PyMethodDef> methods);
};

// Runs with the real module imported, before the test module exists (to adopt its classes).
// Returns -1 with an exception set on failure.
using InitHook = int (*)(PyObject* larkspan_module);
std::vector<InitHook>& registered_init_hooks();

struct InitHookRegistrar {
  explicit InitHookRegistrar(InitHook hook);
};

}  // namespace larkspan::testing
