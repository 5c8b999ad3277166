// Python exceptions as values.
#include "larkspan/binding/py_err.h"

#include "larkspan/binding/display_text.h"

namespace larkspan::binding {

// Stores only a borrowed type and the message. The exception instance is built later, by normalize
// or by the interpreter in restore.
PyErr PyErr::new_err(PyObject* type, std::string message) {
  PyErr e;
  e.type_ = PyRef::borrow(type);
  e.lazy_message_ = std::move(message);
  e.lazy_ = true;
  return e;
}

PyErr PyErr::fetch() {
  PyErr e;
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  // PyErr_Fetch clears the pending exception and hands over owned references, any of which may be
  // null.
  PyErr_Fetch(&type, &value, &traceback);
  // No type means nothing was pending. Any stray value or traceback is dropped and a SystemError
  // is substituted, so the result always has a type.
  if (type == nullptr) {
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return new_err(PyExc_SystemError, "attempted to fetch exception but none was set");
  }
  e.type_ = PyRef::steal(type);
  e.value_ = PyRef::steal(value);
  e.traceback_ = PyRef::steal(traceback);
  return e;
}

PyErr PyErr::with_cause(PyObject* type, std::string message, PyErr cause) {
  // value() normalizes the cause, so an exception instance is what gets chained.
  return with_cause(type, std::move(message), cause.value());
}

PyErr PyErr::with_cause(PyObject* type, std::string message, PyRef cause) {
  PyErr e = new_err(type, std::move(message));
  e.cause_ = std::move(cause);
  return e;
}

// For a lazy error, this builds the instance by calling the type with the decoded message. If the
// decode or the call fails, the new exception replaces *this, including its cause, and goes
// through the non-lazy branch.
void PyErr::normalize() {
  if (lazy_) {
    lazy_ = false;
    PyRef text = PyRef::steal(
        PyUnicode_DecodeUTF8(lazy_message_.data(), Py_ssize_t(lazy_message_.size()), "replace"));
    PyRef instance;
    if (text) instance = PyRef::steal(PyObject_CallOneArg(type_.get(), text.get()));
    if (!instance) {
      *this = fetch();
      normalize();
      return;
    }
    value_ = std::move(instance);
    // PyException_SetCause steals the cause reference, hence the release.
    if (cause_) PyException_SetCause(value_.get(), cause_.release());
    return;
  }
  // The references are released into raw pointers because PyErr_NormalizeException may replace
  // them in place.
  PyObject *type = type_.release(), *value = value_.release(), *traceback = traceback_.release();
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  type_ = PyRef::steal(type);
  value_ = PyRef::steal(value);
  traceback_ = PyRef::steal(traceback);
}

PyRef PyErr::value() {
  // Also normalizes when fetch left no instance or a raw value.
  if (lazy_ || !value_ || !PyExceptionInstance_Check(value_.get())) normalize();
  return value_;
}

// Rvalue-qualified because the references are handed to the interpreter and the object is spent.
void PyErr::restore() && {
  if (lazy_ && !cause_) {
    // Fast path: the interpreter creates the instance itself when it needs it.
    PyRef text = PyRef::steal(
        PyUnicode_DecodeUTF8(lazy_message_.data(), Py_ssize_t(lazy_message_.size()), "replace"));
    if (!text) return;  // the decode error is now pending instead
    PyErr_SetObject(type_.get(), text.get());
    return;
  }
  // An error with a cause needs a real instance to attach the cause to.
  if (lazy_) normalize();
  PyErr_Restore(type_.release(), value_.release(), traceback_.release());
}

bool PyErr::is_instance_of(PyObject* exception_type) const {
  return PyErr_GivenExceptionMatches(type_.get(), exception_type) != 0;
}

bool PyErr::is_form_mismatch() const {
  return binding::is_form_mismatch(type_.get());
}

// TypeError, ValueError, OverflowError or their subclasses count as a mismatch of form. A null
// type counts as none.
bool is_form_mismatch(PyObject* exception_type) {
  return exception_type != nullptr &&
         (PyErr_GivenExceptionMatches(exception_type, PyExc_TypeError) != 0 ||
          PyErr_GivenExceptionMatches(exception_type, PyExc_ValueError) != 0 ||
          PyErr_GivenExceptionMatches(exception_type, PyExc_OverflowError) != 0);
}

bool pending_is_form_mismatch() {
  return is_form_mismatch(PyErr_Occurred());
}

PyResult<void> pass_over_form_mismatch(PyErr failure) {
  // Form mismatches become success; any other failure is passed on.
  if (failure.is_form_mismatch()) return Ok{};
  return Err<PyErr>{std::move(failure)};
}

std::string PyErr::text() {
  // A lazy error answers from its message without building an instance.
  if (lazy_) return lazy_message_;
  PyRef instance = value();
  return str_text(instance.get());
}

PyResult<std::string> utf8_of(PyObject* str) {
  Py_ssize_t size = 0;
  // The UTF-8 buffer belongs to the str object, so it is copied out. The explicit size keeps
  // embedded nulls.
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (data == nullptr) return fetched();
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace larkspan::binding
