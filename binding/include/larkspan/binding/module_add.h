// Adding a named value to a module together with its `__all__` entry.
#pragma once

#include "larkspan/binding/py_err.h"

namespace larkspan::binding {

PyResult<void> add_to_module(PyObject* module, const char* name, PyObject* value);

}  // namespace larkspan::binding
