// The module's exception class and the mapping of SdkError variants to Python exceptions.
#pragma once

#include "larkspan/binding/py_err.h"
#include "larkspan/client_sdk/errors/sdk_error.h"

namespace larkspan {

// The binding layer's vocabulary, used throughout the module.
using binding::PyErr;
using binding::PyRef;
template <class T>
using PyResult = binding::PyResult<T>;

struct LarkspanOpError {
  // The class, created on first use; a creation failure is an internal failure.
  static PyObject* type_object();
  static PyResult<PyObject*> create_type();
  // Test support: fills the empty cell with an existing class (the first stored value stays), so
  // that the testing extension raises the real module's class.
  static void adopt_for_tests(PyObject* type);
};

namespace errors {

// The Python class that stands for the error's variant.
PyObject* exception_class_of(const SdkError& error);
// The exception to raise for `error`: its class by variant, its display text the only argument.
binding::PyErr to_py_err(SdkError error);

template <class T>
binding::PyResult<T> into_py_result(SdkResult<T> result) {
  if (result.ok()) return std::move(result).value();
  return Err<binding::PyErr>{to_py_err(std::move(result).error())};
}

}  // namespace errors
}  // namespace larkspan
