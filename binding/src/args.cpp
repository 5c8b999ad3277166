// Argument matching with the interpreter's own wording for its errors.
#include "larkspan/binding/args.h"

#include <cstring>

namespace larkspan::binding {
namespace {

// Raises a TypeError with the given text and returns it as the failure of the calling function.
Err<PyErr> type_error(std::string message) {
  return raise(PyExc_TypeError, std::move(message));
}

// Gives the bare count when every parameter is required, else a range: required 1 with count 3
// gives "from 1 to 3".
std::string positional_count_text(const Signature& s) {
  if (s.required == s.count) return std::to_string(s.count);
  return "from " + std::to_string(s.required) + " to " + std::to_string(s.count);
}

// The singular "argument" is used only when the signature has exactly one parameter and it is
// required. For example, required 1, count 2 and 3 given yields "{name} takes from 1 to 2
// positional arguments but 3 were given".
PyResult<void> too_many_positional(const Signature& s, Py_ssize_t given) {
  const bool singular = s.required == s.count && s.count == 1;
  return type_error(std::string(s.function_name) + " takes " + positional_count_text(s) +
                    " positional argument" + (singular ? "" : "s") + " but " +
                    std::to_string(given) + (given == 1 ? " was" : " were") + " given");
}

// Counts every missing required slot before building the list, so the joiner before the last name
// is known. Three missing give "'a', 'b', and 'c'" and two give "'a' and 'b'". It is called only
// when at least one is missing.
PyResult<void> missing_required(const Signature& s, PyObject** out) {
  std::string names;
  std::size_t missing = 0;
  std::size_t total = 0;
  for (std::size_t i = 0; i < s.required; ++i) total += out[i] == nullptr ? 1 : 0;
  for (std::size_t i = 0; i < s.required; ++i) {
    if (out[i] != nullptr) continue;
    ++missing;
    if (missing > 1) names += missing == total ? (total > 2 ? ", and " : " and ") : ", ";
    names += "'";
    names += s.names[i];
    names += "'";
  }
  return type_error(std::string(s.function_name) + " missing " + std::to_string(total) +
                    " required positional argument" + (total == 1 ? "" : "s") + ": " + names);
}

// Whether the parameter `name` is `key`; names mostly differ in their first byte, which is
// checked before the name is measured.
bool is_name(std::string_view key, const char* name) {
  // An empty key has no first byte to compare, so it matches only an empty name.
  if (key.empty() ? name[0] != '\0' : name[0] != key[0]) return false;
  return key == std::string_view(name);
}

// Places one keyword argument; `key` is a str.
PyResult<void> place_keyword(const Signature& s, PyObject* key, PyObject* value, PyObject** out) {
  Py_ssize_t length = 0;
  // This fails for a str with no UTF-8 form, such as one holding a lone surrogate, and that
  // pending error is passed on.
  const char* key_text = PyUnicode_AsUTF8AndSize(key, &length);
  if (key_text == nullptr) return fetched();
  const std::string_view key_view(key_text, static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < s.count; ++i) {
    if (!is_name(key_view, s.names[i])) continue;
    // A slot already filled, by position or by an earlier keyword, counts as a duplicate. The
    // earlier value stays, and matching stops with the error.
    if (out[i] != nullptr) {
      return type_error(std::string(s.function_name) + " got multiple values for argument '" +
                        std::string(key_view) + "'");
    }
    out[i] = value;
    return Ok{};
  }
  return type_error(std::string(s.function_name) + " got an unexpected keyword argument '" +
                    std::string(key_view) + "'");
}

PyResult<void> place_positional(const Signature& s, PyObject* const* args, Py_ssize_t nargs,
                                PyObject** out) {
  // Every slot is cleared before the count check, so nullptr marks a parameter not yet given for
  // place_keyword and check_required.
  for (std::size_t i = 0; i < s.count; ++i) out[i] = nullptr;
  if (nargs > static_cast<Py_ssize_t>(s.count)) return too_many_positional(s, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  return Ok{};
}

PyResult<void> check_required(const Signature& s, PyObject** out) {
  for (std::size_t i = 0; i < s.required; ++i) {
    if (out[i] == nullptr) return missing_required(s, out);
  }
  return Ok{};
}

}  // namespace

PyResult<void> match_fastcall(const Signature& s, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames, PyObject** out) {
  LARKSPAN_TRY(place_positional(s, args, nargs, out));
  if (kwnames != nullptr) {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      // In the vectorcall layout the keyword values follow the nargs positional ones in args, in
      // the order of their names in kwnames.
      LARKSPAN_TRY(place_keyword(s, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out));
    }
  }
  return check_required(s, out);
}

PyResult<void> match_tuple_dict(const Signature& s, PyObject* args, PyObject* kwargs,
                                PyObject** out) {
  // The address of item 0 is the tuple's own item array, so it serves directly as the positional
  // array.
  LARKSPAN_TRY(place_positional(s, &PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args), out));
  if (kwargs != nullptr) {
    Py_ssize_t position = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      // Non-str keys are refused here because place_keyword reads every key as UTF-8 text.
      if (!PyUnicode_Check(key)) return type_error("keywords must be strings");
      LARKSPAN_TRY(place_keyword(s, key, value, out));
    }
  }
  return check_required(s, out);
}

PyErr argument_error(const char* name, PyErr error) {
  // Only a TypeError is reworded with the parameter's name; any other error is returned unchanged.
  if (!error.is_instance_of(PyExc_TypeError)) return error;
  std::string message = std::string("argument '") + name + "': " + error.text();
  // Keep the original's cause: chained conversion errors rely on it.
  PyRef cause = PyRef::steal(PyException_GetCause(error.value().get()));
  return PyErr::with_cause(PyExc_TypeError, std::move(message), std::move(cause));
}

}  // namespace larkspan::binding
