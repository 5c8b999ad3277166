// LarkspanOpError and the SdkError -> exception mapping.
#include "larkspan/module/utils/errors.h"

#include <string>

#include "larkspan/binding/boundary.h"

namespace larkspan {
namespace {

// Process-wide once-cell; the class lives until the process ends.
PyObject* g_larkspan_op_error = nullptr;

// This gives one overload per SdkError alternative for std::visit, which fails to compile if any
// alternative has none. Argument, value and metadata errors become ValueError, the two connection
// errors become ConnectionError, and gRPC status, failed operations, parse and JSON errors become
// LarkspanOpError.
struct ClassOf {
  PyObject* operator()(const SdkError::InvalidArgument&) const { return PyExc_ValueError; }
  PyObject* operator()(const SdkError::ValueError&) const { return PyExc_ValueError; }
  PyObject* operator()(const SdkError::MissingKey&) const { return PyExc_ValueError; }
  PyObject* operator()(const SdkError::UnexpectedValueType&) const { return PyExc_ValueError; }
  PyObject* operator()(const SdkError::ControllerConnectionError&) const {
    return PyExc_ConnectionError;
  }
  PyObject* operator()(const SdkError::IndexConnectionError&) const {
    return PyExc_ConnectionError;
  }
  // type_object() may create the class on first use, and it throws InternalFailure if that fails.
  PyObject* operator()(const SdkError::GrpcStatus&) const { return LarkspanOpError::type_object(); }
  PyObject* operator()(const SdkError::IoError&) const { return PyExc_OSError; }
  PyObject* operator()(const SdkError::UnsupportedMetadataValue&) const { return PyExc_ValueError; }
  PyObject* operator()(const SdkError::UnsupportedMetadataValueForKey&) const {
    return PyExc_ValueError;
  }
  PyObject* operator()(const SdkError::RuntimeError&) const { return PyExc_RuntimeError; }
  PyObject* operator()(const SdkError::OperationFailed&) const {
    return LarkspanOpError::type_object();
  }
  PyObject* operator()(const SdkError::ResponseParseError&) const {
    return LarkspanOpError::type_object();
  }
  PyObject* operator()(const SdkError::JsonError&) const { return LarkspanOpError::type_object(); }
  PyObject* operator()(const SdkError::KeyboardInterrupt&) const { return PyExc_KeyboardInterrupt; }
};

}  // namespace

PyResult<PyObject*> LarkspanOpError::create_type() {
  // This makes a subclass of Exception with no doc and no class dict. The part of the name before
  // the last dot becomes its __module__.
  PyObject* type = PyErr_NewExceptionWithDoc("larkspan_client.LarkspanOpError", nullptr,
                                             PyExc_Exception, nullptr);
  if (type == nullptr) return binding::fetched();
  return type;
}

PyObject* LarkspanOpError::type_object() {
  if (g_larkspan_op_error != nullptr) return g_larkspan_op_error;
  auto created = create_type();
  if (!created.ok()) {
    throw binding::InternalFailure("Failed to initialize new exception type. " +
                                   std::move(created).error().text());
  }
  // The cell is checked again after create_type. If a class was stored in the meantime, that one
  // is kept and the new one is released, so every caller gets the same class object.
  if (g_larkspan_op_error == nullptr) {
    g_larkspan_op_error = created.value();
  } else {
    Py_DECREF(created.value());
  }
  return g_larkspan_op_error;
}

// The given type is stored only when none is stored yet. A new reference is taken, and the cell
// keeps it for the rest of the process.
void LarkspanOpError::adopt_for_tests(PyObject* type) {
  if (g_larkspan_op_error != nullptr) return;
  Py_INCREF(type);
  g_larkspan_op_error = type;
}

namespace errors {

PyObject* exception_class_of(const SdkError& error) {
  // The class pointer is returned as held, without taking a new reference.
  return std::visit(ClassOf{}, error.variant());
}

binding::PyErr to_py_err(SdkError error) {
  PyObject* type = exception_class_of(error);
  return binding::PyErr::new_err(type, error.to_string());
}

}  // namespace errors
}  // namespace larkspan
