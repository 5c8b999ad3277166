// The module's exception class and the mapping of SdkError variants to Python exceptions.
#pragma once

#include <variant>

#include "larkspan/binding/py_err.h"
#include "larkspan/client_sdk/errors/sdk_error.h"

namespace larkspan {

// The binding layer's vocabulary, used throughout the module.
using binding::PyErr;
using binding::PyRef;
template <class T>
using PyResult = binding::PyResult<T>;

// The failure of reading one of the caller's values: the reading's own refusal, an SdkError
// whose text (and an upsert item's position) the caller settles, or an exception of the caller's
// code that is no form mismatch (binding::is_form_mismatch), which passes on unchanged.
using ReadError = std::variant<SdkError, binding::PyErr>;
template <class T>
using ReadResult = Result<T, ReadError>;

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

// `error` with `rewrite` (SdkError -> SdkError) applied when it is a refusal; the caller's own
// exception stays as it is.
template <class Rewrite>
ReadError rewrite_refusal(ReadError error, Rewrite&& rewrite) {
  if (auto* refusal = std::get_if<SdkError>(&error)) return rewrite(std::move(*refusal));
  return error;
}

template <class T>
binding::PyResult<T> into_py_result(ReadResult<T> result) {
  if (result.ok()) return std::move(result).value();
  if (auto* refusal = std::get_if<SdkError>(&result.error()))
    return Err<binding::PyErr>{to_py_err(std::move(*refusal))};
  return Err<binding::PyErr>{std::get<binding::PyErr>(std::move(result).error())};
}

}  // namespace errors
}  // namespace larkspan
