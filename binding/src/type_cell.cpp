// Creation-on-first-use of class objects.
#include "larkspan/binding/type_cell.h"

#include <string>

#include "larkspan/binding/boundary.h"

namespace larkspan::binding {

PyResult<PyTypeObject*> TypeCell::get_or_create() {
  if (type_ != nullptr) return type_;
  auto created = builder_();
  if (!created.ok()) return created;
  // The interpreter lock is held throughout, so nobody filled the cell meanwhile unless the
  // builder ran Python code that did; the first stored value wins.
  if (type_ == nullptr) {
    type_ = created.value();
  } else {
    Py_DECREF(reinterpret_cast<PyObject*>(created.value()));
  }
  return type_;
}

PyTypeObject* TypeCell::get_slow() {
  auto type = get_or_create();
  if (type.ok()) return type.value();
  std::move(type).error().restore();
  PyErr_Print();
  throw InternalFailure(std::string("failed to create type object for ") + class_name_);
}

PyResult<PyTypeObject*> TypeCell::get_for_registration() {
  auto type = get_or_create();
  if (type.ok()) return type;
  return Err<PyErr>{PyErr::with_cause(
      PyExc_RuntimeError, std::string("An error occurred while initializing class ") + class_name_,
      std::move(type).error())};
}

void TypeCell::adopt_for_tests(PyTypeObject* type) {
  if (type_ != nullptr) return;
  Py_INCREF(reinterpret_cast<PyObject*>(type));
  type_ = type;
}

}  // namespace larkspan::binding
