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
  // Whether this failure of trying one form of a value means only "not this form", so that a
  // reader may try the next form: see is_form_mismatch.
  bool is_form_mismatch() const;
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

// The one rule for readers that try one form after another (a metadata value, an upsert item,
// a list's length hint): only a conversion's refusal (TypeError, ValueError, OverflowError and
// their subclasses) may be passed over, as the interpreter's own float() and sequence readers
// do. Anything else (KeyboardInterrupt, SystemExit, MemoryError, the caller's own exceptions)
// propagates unchanged and ends the call before anything is sent.
bool is_form_mismatch(PyObject* exception_type);
// Whether the interpreter's pending exception may be passed over by that rule; false when none
// is pending.
bool pending_is_form_mismatch();
// `failure` by that rule: nothing when a reader may pass over it and try the next form, else
// the failure itself, which ends the reading.
PyResult<void> pass_over_form_mismatch(PyErr failure);

// UTF-8 view of a str; nullopt-like failure is a pending Python error.
PyResult<std::string> utf8_of(PyObject* str);

}  // namespace larkspan::binding
