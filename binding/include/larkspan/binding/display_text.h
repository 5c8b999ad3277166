// Texts of Python objects and exceptions for error messages, with fixed stand-ins for the
// cases where Python itself fails to produce them.
#pragma once

#include <string>

#include "larkspan/binding/py_err.h"

namespace larkspan::binding {

// The __qualname__ of a class.
std::string qualified_name(PyObject* type);

// The exception's line, then ", caused by " and the line of each error along its __cause__
// chain, outermost first.
std::string cause_chain_text(PyErr& error);

// repr() / str() of an object taken whole; when Python raises, a stand-in naming the error:
// "<repr() failed: {class}: {message}>" and "<str() failed: {class}: {message}>".
std::string repr_text(PyObject* object);
std::string str_text(PyObject* object);

}  // namespace larkspan::binding
