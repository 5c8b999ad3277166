// Lazily created, process-wide class objects, one cell per class.
#pragma once

#include "larkspan/binding/py_err.h"

namespace larkspan::binding {

class TypeCell {
 public:
  using Builder = PyResult<PyTypeObject*> (*)();

  constexpr TypeCell(const char* class_name, Builder builder)
      : class_name_(class_name), builder_(builder) {}
  TypeCell(const TypeCell&) = delete;
  TypeCell& operator=(const TypeCell&) = delete;

  // For every use after the import: a creation failure prints the traceback and becomes an
  // internal failure "failed to create type object for {Name}".
  PyTypeObject* get() { return type_ != nullptr ? type_ : get_slow(); }
  // For the module's registration: a creation failure comes back as RuntimeError
  // "An error occurred while initializing class {Name}" caused by the underlying error.
  PyResult<PyTypeObject*> get_for_registration();
  // Test support: fills an empty cell with an existing class (the first stored value stays), so
  // that the testing extension shares the real module's classes.
  void adopt_for_tests(PyTypeObject* type);

  const char* class_name() const { return class_name_; }

 private:
  PyTypeObject* get_slow();
  PyResult<PyTypeObject*> get_or_create();

  const char* class_name_;
  Builder builder_;
  PyTypeObject* type_ = nullptr;
};

}  // namespace larkspan::binding
