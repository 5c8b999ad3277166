// PyErr: a Python exception held as a value until it is raised at the boundary of a call.
#pragma once

#include <string>

#include "larkspan/binding/py_ref.h"
#include "larkspan/common/result.h"

namespace larkspan::binding {

class PyErr {
 public:
  // An exception of `type` with `message` as its only argument, created when raised.
  static PyErr new_err(PyObject* type, std::string message);
  // Takes the interpreter's pending exception; a SystemError when none is pending.
  static PyErr fetch();
  // Raised as an exception of `type` whose `__cause__` is `cause`.
  static PyErr with_cause(PyObject* type, std::string message, PyErr cause);
  // Likewise with an exception instance (or null for none) as the cause.
  static PyErr with_cause(PyObject* type, std::string message, PyRef cause);

  // Hands the exception to the interpreter as the pending one.
  void restore() &&;
  // The exception instance, created now if it was lazy.
  PyRef value();
  PyObject* type() const { return type_.get(); }
  bool is_instance_of(PyObject* exception_type) const;
  // str() of the exception, or a fixed text when str() itself fails.
  std::string text();

 private:
  PyErr() = default;
  void normalize();

  PyRef type_;
  PyRef value_;
  PyRef traceback_;
  std::string lazy_message_;
  bool lazy_ = false;
  PyRef cause_;
};

template <class T>
using PyResult = Result<T, PyErr>;

// A PyErr of the given class and text, as an error result.
inline Err<PyErr> raise(PyObject* type, std::string message) {
  return Err<PyErr>{PyErr::new_err(type, std::move(message))};
}
inline Err<PyErr> fetched() {
  return Err<PyErr>{PyErr::fetch()};
}

// UTF-8 view of a str; nullopt-like failure is a pending Python error.
PyResult<std::string> utf8_of(PyObject* str);

}  // namespace larkspan::binding
