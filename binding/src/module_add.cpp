// Module attributes with their `__all__` entries.
#include "larkspan/binding/module_add.h"

#include <string>

#include "larkspan/binding/boundary.h"
#include "larkspan/binding/py_class.h"

namespace larkspan::binding {
namespace {

// Returns the module's existing __all__, which must be a list. When the attribute is missing, it
// creates an empty list and sets it. A lookup error other than AttributeError is passed on.
PyResult<PyRef> all_list(PyObject* module) {
  PyRef all = PyRef::steal(PyObject_GetAttrString(module, "__all__"));
  if (all) {
    if (!PyList_Check(all.get())) {
      return raise(PyExc_TypeError, "'" + type_name_of(all.get()) +
                                        "' object is not a list: module __all__ must be a list");
    }
    return all;
  }
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return fetched();
  PyErr_Clear();
  all = PyRef::steal(PyList_New(0));
  if (!all) return fetched();
  if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) return fetched();
  return all;
}

}  // namespace

PyResult<void> add_to_module(PyObject* module, const char* name, PyObject* value) {
  LARKSPAN_TRY_ASSIGN(PyRef all, all_list(module));
  PyRef name_object = PyRef::steal(PyUnicode_FromString(name));
  // A failure to build or append the name is not returned as a Python error. It is thrown as
  // InternalFailure carrying the pending error's text.
  if (!name_object || PyList_Append(all.get(), name_object.get()) < 0) {
    PyErr error = PyErr::fetch();
    throw InternalFailure("could not append __name__ to __all__: " + error.text());
  }
  // The name is already in __all__ when the attribute is set, so a failing set leaves it listed
  // without the attribute.
  if (PyObject_SetAttrString(module, name, value) < 0) return fetched();
  return Ok{};
}

}  // namespace larkspan::binding
