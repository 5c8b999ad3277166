// The records' pretty printer.
#include "data_types/format_dict.h"

#include "larkspan/binding/new_objects.h"

namespace larkspan::data_types {
namespace {

constexpr Py_ssize_t kShownItems = 5;

PyResult<void> append_str(std::string& out, PyObject* object) {
  PyRef text = PyRef::steal(PyObject_Str(object));
  if (!text) return binding::fetched();
  LARKSPAN_TRY_ASSIGN(const std::string utf8, binding::utf8_of(text.get()));
  out += utf8;
  return Ok{};
}

}  // namespace

PyResult<std::string> format_dict(PyObject* dict, std::size_t indent) {
  const std::string lead(indent, ' ');
  std::string out;
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &position, &key, &value)) {
    if (PyDict_Check(value)) {
      LARKSPAN_TRY_ASSIGN(const std::string nested, format_dict(value, indent + 2));
      out += lead;
      LARKSPAN_TRY(append_str(out, key));
      out += ":\n";
      out += nested;
    } else if (PyList_Check(value)) {
      PyRef head = PyRef::steal(PySequence_GetSlice(value, 0, kShownItems));
      if (!head) return binding::fetched();
      out += lead;
      LARKSPAN_TRY(append_str(out, key));
      out += ": ";
      LARKSPAN_TRY(append_str(out, head.get()));
      if (PyList_GET_SIZE(value) > kShownItems) out += "...";
      out += '\n';
    } else {
      out += lead;
      LARKSPAN_TRY(append_str(out, key));
      out += ": ";
      LARKSPAN_TRY(append_str(out, value));
      out += '\n';
    }
  }
  return out;
}

PyResult<PyRef> record_repr(const char* header, const PyRef& dict) {
  LARKSPAN_TRY_ASSIGN(const std::string body, format_dict(dict.get(), 2));
  return binding::new_str(std::string(header) + body);
}

}  // namespace larkspan::data_types
