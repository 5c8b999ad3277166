// Raising every SdkError variant, and C++ exceptions, from Python.
#include <string>
#include <system_error>

#include "larkspan/binding/boundary.h"
#include "larkspan/binding/py_err.h"
#include "larkspan/module/utils/errors.h"
#include "registry.h"

namespace larkspan::testing {
namespace {

using binding::PyErr;
using binding::PyRef;

// Reads args[index] as text: bytes are taken byte for byte, str as UTF-8, and any other type, or
// an index past the end, raises TypeError. args must be a tuple, since the tuple macros do no
// check.
PyResult<std::string> text_arg(PyObject* args, Py_ssize_t index) {
  if (index >= PyTuple_GET_SIZE(args)) return binding::raise(PyExc_TypeError, "missing field");
  PyObject* item = PyTuple_GET_ITEM(args, index);
  if (PyBytes_Check(item)) return std::string(PyBytes_AS_STRING(item), PyBytes_GET_SIZE(item));
  if (!PyUnicode_Check(item)) return binding::raise(PyExc_TypeError, "expected str");
  return binding::utf8_of(item);
}

// -1 is a valid number, so a failure is told apart only by the error it leaves set; an int outside
// long long raises OverflowError.
PyResult<long long> int_arg(PyObject* args, Py_ssize_t index) {
  if (index >= PyTuple_GET_SIZE(args)) return binding::raise(PyExc_TypeError, "missing field");
  long long value = PyLong_AsLongLong(PyTuple_GET_ITEM(args, index));
  if (value == -1 && PyErr_Occurred()) return binding::fetched();
  return value;
}

// (code, message, details, [(key, value), ...])
PyResult<SdkError> grpc_status(PyObject* args) {
  // Index 0 holds the kind, so the status fields start at index 1: code, message, details.
  LARKSPAN_TRY_ASSIGN(long long code, int_arg(args, 1));
  LARKSPAN_TRY_ASSIGN(std::string message, text_arg(args, 2));
  LARKSPAN_TRY_ASSIGN(std::string details, text_arg(args, 3));
  // The metadata starts empty and is filled from the optional fifth argument.
  grpc::Status status{grpc::status_code_from_int(code), message, details, {}};
  // The fifth argument, when present, is a list of (key, value) tuples; each pair is read with
  // text_arg, so each must be a tuple.
  if (PyTuple_GET_SIZE(args) > 4) {
    PyObject* entries = PyTuple_GET_ITEM(args, 4);
    for (Py_ssize_t i = 0; i < PyList_Size(entries); ++i) {
      // PyList_GetItem returns a borrowed reference, which the list keeps alive.
      PyObject* pair = PyList_GetItem(entries, i);
      LARKSPAN_TRY_ASSIGN(std::string key, text_arg(pair, 0));
      LARKSPAN_TRY_ASSIGN(std::string value, text_arg(pair, 1));
      status.metadata.append(key, value);
    }
  }
  return SdkError::from_status(std::move(status));
}

// Builds the SdkError named by args[0], reading that variant's fields from index 1 on in the order
// its constructor takes them; an unknown name raises ValueError.
PyResult<SdkError> make_error(PyObject* args) {
  LARKSPAN_TRY_ASSIGN(std::string kind, text_arg(args, 0));
  auto text = [&](Py_ssize_t i) { return text_arg(args, i); };
  if (kind == "InvalidArgument") {
    LARKSPAN_TRY_ASSIGN(auto a, text(1));
    LARKSPAN_TRY_ASSIGN(auto b, text(2));
    return SdkError(SdkError::InvalidArgument{a, b});
  }
  if (kind == "ValueError") {
    LARKSPAN_TRY_ASSIGN(auto m, text(1));
    return SdkError(SdkError::ValueError{m});
  }
  if (kind == "MissingKey") {
    // The count is cast from long long to size_t with no range check, so -1 becomes the largest
    // size_t.
    LARKSPAN_TRY_ASSIGN(auto n, int_arg(args, 1));
    LARKSPAN_TRY_ASSIGN(auto k, text(2));
    return SdkError(SdkError::MissingKey{static_cast<std::size_t>(n), k});
  }
  if (kind == "UnexpectedValueType") {
    LARKSPAN_TRY_ASSIGN(auto n, int_arg(args, 1));
    LARKSPAN_TRY_ASSIGN(auto k, text(2));
    LARKSPAN_TRY_ASSIGN(auto e, text(3));
    LARKSPAN_TRY_ASSIGN(auto f, text(4));
    return SdkError(SdkError::UnexpectedValueType{static_cast<std::size_t>(n), k, e, f});
  }
  if (kind == "ControllerConnectionError") {
    LARKSPAN_TRY_ASSIGN(auto r, text(1));
    LARKSPAN_TRY_ASSIGN(auto u, text(2));
    return SdkError(SdkError::ControllerConnectionError{r, u});
  }
  if (kind == "IndexConnectionError") {
    LARKSPAN_TRY_ASSIGN(auto i, text(1));
    LARKSPAN_TRY_ASSIGN(auto u, text(2));
    return SdkError(SdkError::IndexConnectionError{i, u});
  }
  if (kind == "GrpcStatus") return grpc_status(args);
  // The number is taken as an errno-style code in the generic category; the second member is left
  // default.
  if (kind == "IoError") {
    LARKSPAN_TRY_ASSIGN(auto code, int_arg(args, 1));
    return SdkError(
        SdkError::IoError{std::error_code(static_cast<int>(code), std::generic_category()), {}});
  }
  if (kind == "UnsupportedMetadataValue") {
    LARKSPAN_TRY_ASSIGN(auto d, text(1));
    return SdkError(SdkError::UnsupportedMetadataValue{d});
  }
  if (kind == "UnsupportedMetadataValueForKey") {
    LARKSPAN_TRY_ASSIGN(auto k, text(1));
    LARKSPAN_TRY_ASSIGN(auto t, text(2));
    return SdkError(SdkError::UnsupportedMetadataValueForKey{k, t});
  }
  if (kind == "RuntimeError") {
    LARKSPAN_TRY_ASSIGN(auto m, text(1));
    return SdkError(SdkError::RuntimeError{m});
  }
  if (kind == "OperationFailed") {
    LARKSPAN_TRY_ASSIGN(auto c, text(1));
    LARKSPAN_TRY_ASSIGN(auto u, text(2));
    return SdkError(SdkError::OperationFailed{c, u});
  }
  // ResponseParseError has no fields, so any further arguments are ignored.
  if (kind == "ResponseParseError") return SdkError(SdkError::ResponseParseError{});
  if (kind == "JsonError") {
    LARKSPAN_TRY_ASSIGN(auto t, text(1));
    return SdkError(SdkError::JsonError{t});
  }
  if (kind == "KeyboardInterrupt") {
    LARKSPAN_TRY_ASSIGN(auto m, text(1));
    return SdkError(SdkError::KeyboardInterrupt{m});
  }
  return binding::raise(PyExc_ValueError, "unknown SdkError variant " + kind);
}

// raise_sdk_error(variant, *fields): raises the exception the module raises for that error.
PyObject* raise_sdk_error(PyObject*, PyObject* args) {
  // Never returns a value: either make_error fails or the built error is returned as the Python
  // exception.
  return binding::boundary([&]() -> PyResult<PyRef> {
    LARKSPAN_TRY_ASSIGN(SdkError error, make_error(args));
    return Err<PyErr>{errors::to_py_err(std::move(error))};
  });
}

// throw_internal(text): a C++ exception escaping a call from Python.
PyObject* throw_internal(PyObject*, PyObject* args) {
  // boundary must turn both throws into Python exceptions: an InternalFailure with the given text,
  // and, for empty text, an int that is no std::exception.
  return binding::boundary([&]() -> PyResult<PyRef> {
    LARKSPAN_TRY_ASSIGN(std::string text, text_arg(args, 0));
    if (text.empty()) throw 42;  // not even a std::exception
    throw binding::InternalFailure(text);
  });
}

const MethodRegistrar kErrorMethods{
    {"raise_sdk_error", raise_sdk_error, METH_VARARGS, nullptr},
    {"throw_internal", throw_internal, METH_VARARGS, nullptr},
};

}  // namespace
}  // namespace larkspan::testing
