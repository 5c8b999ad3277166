// Texts of objects and exceptions for error messages.
#include "larkspan/binding/display_text.h"

#include <unordered_set>

#include "larkspan/common/utf8.h"

namespace larkspan::binding {
namespace {

void append_utf8_replacing_surrogates(std::string& out, Py_UCS4 cp) {
  append_utf8(out, cp >= 0xD800 && cp <= 0xDFFF ? char32_t{0xFFFD} : char32_t{cp});
}

// UTF-8 of a str; code points without a UTF-8 form (lone surrogates) become U+FFFD.
std::string utf8_lossy(PyObject* str) {
  Py_ssize_t size = 0;
  if (const char* data = PyUnicode_AsUTF8AndSize(str, &size)) {
    return std::string(data, static_cast<std::size_t>(size));
  }
  PyErr_Clear();
  std::string out;
  if (PyUnicode_READY(str) < 0) {
    PyErr_Clear();
    return out;
  }
  const int kind = PyUnicode_KIND(str);
  const void* data = PyUnicode_DATA(str);
  const Py_ssize_t length = PyUnicode_GET_LENGTH(str);
  out.reserve(static_cast<std::size_t>(length));
  for (Py_ssize_t i = 0; i < length; ++i)
    append_utf8_replacing_surrogates(out, PyUnicode_READ(kind, data, i));
  return out;
}

// "{class}: {str(exception)}", or "{class}: <exception str() failed>".
std::string exception_line(PyObject* exception) {
  std::string line = qualified_name(reinterpret_cast<PyObject*>(Py_TYPE(exception))) + ": ";
  PyObject* text = PyObject_Str(exception);
  if (text == nullptr) {
    PyErr_Clear();
    return line + "<exception str() failed>";
  }
  line += utf8_lossy(text);
  Py_DECREF(text);
  return line;
}

std::string exception_line(PyErr& error) {
  PyRef instance = error.value();
  return exception_line(instance.get());
}

// Text of a Python call that made a str, or the stand-in when the call raised.
std::string text_or_stand_in(PyObject* text, const char* what) {
  if (text != nullptr) {
    std::string out = utf8_lossy(text);
    Py_DECREF(text);
    return out;
  }
  PyErr error = PyErr::fetch();
  return std::string("<") + what + " failed: " + exception_line(error) + ">";
}

}  // namespace

std::string qualified_name(PyObject* type) {
  if (!PyType_Check(type)) return "<not a class>";
  PyRef name = PyRef::steal(PyType_GetQualName(reinterpret_cast<PyTypeObject*>(type)));
  if (!name) {
    PyErr_Clear();
    return reinterpret_cast<PyTypeObject*>(type)->tp_name;
  }
  return utf8_lossy(name.get());
}

std::string cause_chain_text(PyErr& error) {
  PyRef current = error.value();
  std::string text = exception_line(current.get());
  // A chain may loop back on itself; each exception is shown once.
  std::unordered_set<PyObject*> seen{current.get()};
  while (PyRef cause = PyRef::steal(PyException_GetCause(current.get()))) {
    if (!seen.insert(cause.get()).second) break;
    text += ", caused by ";
    text += exception_line(cause.get());
    current = std::move(cause);
  }
  return text;
}

std::string repr_text(PyObject* object) {
  return text_or_stand_in(PyObject_Repr(object), "repr()");
}

std::string str_text(PyObject* object) {
  return text_or_stand_in(PyObject_Str(object), "str()");
}

}  // namespace larkspan::binding
