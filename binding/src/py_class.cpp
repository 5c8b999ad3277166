// Building heap classes from their slot tables.
#include "larkspan/binding/py_class.h"

#include <vector>

#include "larkspan/binding/display_text.h"

namespace larkspan::binding {
namespace {

// Installed as tp_new when the spec has no constructor, so calling the class from Python raises
// TypeError instead of falling back to object's constructor.
PyObject* no_constructor(PyTypeObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

}  // namespace

PyResult<PyTypeObject*> create_heap_type(const ClassSpec& spec) {
  std::vector<PyType_Slot> slots;
  if (spec.doc != nullptr) slots.push_back({Py_tp_doc, const_cast<char*>(spec.doc)});
  slots.push_back({Py_tp_base, &PyBaseObject_Type});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(spec.dealloc)});
  if (spec.constructor != nullptr) {
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(spec.constructor)});
  }
  if (spec.repr != nullptr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(spec.repr)});
  if (spec.methods != nullptr) slots.push_back({Py_tp_methods, spec.methods});
  if (spec.getters != nullptr) slots.push_back({Py_tp_getset, spec.getters});
  // Comes after the other slots, but either way exactly one Py_tp_new entry is present.
  if (spec.constructor == nullptr) {
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(&no_constructor)});
  }
  // The {0, nullptr} entry ends the slot array, as PyType_FromSpec requires.
  slots.push_back({0, nullptr});

  PyType_Spec type_spec = {
      /* .name = */ spec.qualified_name,
      /* .basicsize = */ spec.basicsize,
      /* .itemsize = */ 0,
      /* .flags = */ Py_TPFLAGS_DEFAULT,
      /* .slots = */ slots.data(),
  };
  // The slot vector needs to live only through this call. On failure, the pending exception
  // becomes the error result through fetched().
  PyObject* type = PyType_FromSpec(&type_spec);
  if (type == nullptr) return fetched();
  return reinterpret_cast<PyTypeObject*>(type);
}

std::string type_name_of(PyObject* object) {
  return qualified_name(reinterpret_cast<PyObject*>(Py_TYPE(object)));
}

// Produces, for example, "'int' object cannot be converted to 'Foo'" as a TypeError.
Err<PyErr> downcast_error(PyObject* object, const char* target) {
  return raise(PyExc_TypeError,
               "'" + type_name_of(object) + "' object cannot be converted to '" + target + "'");
}

// Covers objects that bypassed their constructor, so they hold no built state. The message names
// the object's own type.
Err<PyErr> unbuilt_error(PyObject* object) {
  const std::string type = type_name_of(object);
  return raise(PyExc_TypeError,
               "'" + type + "' object was created without its constructor and cannot be used");
}

}  // namespace larkspan::binding
