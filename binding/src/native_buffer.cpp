// Recognising the exporters whose iteration walks their buffer, and viewing that buffer.
#include "larkspan/binding/native_buffer.h"

#include <cstring>

namespace larkspan::binding {
namespace {

// Whether the object is exactly the class `module_name`.`class_name`, whose C type calls itself
// `type_name`. The class is taken from its module once an instance is seen (so the module
// is loaded; it is never imported here) and kept in `cell` for the life of the process. No
// static guard: a guarded initialiser that calls into Python could deadlock with another thread
// that waits on the guard while holding the GIL.
bool is_exact(PyObject* object, const char* type_name, const char* module_name,
              const char* class_name, PyObject*& cell) {
  if (cell == nullptr) {
    PyTypeObject* type = Py_TYPE(object);
    // By the name alone, static type or not (array.array is a heap type): a class defined in
    // Python has no module in its name, and the class found below settles it.
    if (std::strcmp(type->tp_name, type_name) != 0) return false;
    PyRef name = PyRef::steal(PyUnicode_FromString(module_name));
    PyRef module = PyRef::steal(name ? PyImport_GetModule(name.get()) : nullptr);
    PyObject* found = module ? PyObject_GetAttrString(module.get(), class_name) : nullptr;
    if (found == nullptr) {
      PyErr_Clear();
      return false;
    }
    if (cell == nullptr) {
      cell = found;
    } else {
      Py_DECREF(found);
    }
  }
  return Py_IS_TYPE(object, reinterpret_cast<PyTypeObject*>(cell));
}

bool is_exact_array(PyObject* object) {
  static PyObject* array_type = nullptr;
  return is_exact(object, "array.array", "array", "array", array_type);
}

bool is_exact_ndarray(PyObject* object) {
  static PyObject* ndarray_type = nullptr;
  return is_exact(object, "numpy.ndarray", "numpy", "ndarray", ndarray_type);
}

// The format of native single-character items ("f", "@f"), as its character; 0 for any other
// (memoryview iterates only those).
char native_item_format(std::string_view format) {
  if (!format.empty() && format.front() == '@') format.remove_prefix(1);
  return format.size() == 1 ? format.front() : 0;
}

}  // namespace

bool iterates_its_buffer(PyObject* object) {
  return Py_IS_TYPE(object, &PyMemoryView_Type) || is_exact_ndarray(object) ||
         is_exact_array(object);
}

StridedItems::StridedItems(PyObject* object) {
  if (object == nullptr) return;
  held_ = PyObject_GetBuffer(object, &view_, PyBUF_STRIDES | PyBUF_FORMAT) == 0;
  if (!held_) {
    PyErr_Clear();
    return;
  }
  if (view_.ndim != 1 || view_.format == nullptr || view_.shape == nullptr ||
      view_.strides == nullptr || view_.suboffsets != nullptr) {
    return;
  }
  format_ = native_item_format(view_.format);
  usable_ = format_ != 0;
}

StridedItems::~StridedItems() {
  if (held_) PyBuffer_Release(&view_);
}

}  // namespace larkspan::binding
