// Plain metadata read and written without a tree.
#include "data_types/flat_metadata.h"

#include <algorithm>

#include "larkspan/proto/struct.h"

namespace larkspan::py {
namespace {

bool utf8_of(PyObject* text, std::string_view& out) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) {
    PyErr_Clear();  // read again the usual way, which reports it
    return false;
  }
  out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

}  // namespace

bool FlatMetadata::read_value(PyObject* value, Entry& entry) {
  if (PyUnicode_CheckExact(value)) {
    entry.kind = Entry::Kind::kString;
    return utf8_of(value, entry.text);
  }
  if (PyBool_Check(value)) {
    entry.kind = Entry::Kind::kBool;
    entry.number = value == Py_True ? 1 : 0;
    return true;
  }
  if (PyFloat_CheckExact(value)) {
    entry.kind = Entry::Kind::kNumber;
    entry.number = PyFloat_AS_DOUBLE(value);
    return true;
  }
  if (PyLong_CheckExact(value)) {
    entry.kind = Entry::Kind::kNumber;
    entry.number = PyLong_AsDouble(value);
    if (entry.number == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();  // too large: read again the usual way, which reports it
      return false;
    }
    return true;
  }
  return false;
}

bool FlatMetadata::read(PyObject* object) {
  if (!PyDict_CheckExact(object)) return false;
  entries_.resize(static_cast<std::size_t>(PyDict_GET_SIZE(object)));
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  for (Entry& entry : entries_) {
    if (!PyDict_Next(object, &position, &key, &value)) return false;
    if (!PyUnicode_CheckExact(key) || !utf8_of(key, entry.key)) return false;
    if (!read_value(value, entry)) return false;
  }
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return true;
}

void FlatMetadata::write_fields(proto::FieldSink& sink) const {
  for (const Entry& entry : entries_) {
    switch (entry.kind) {
      case Entry::Kind::kString:
        proto::write_string_entry(sink, entry.key, entry.text);
        break;
      case Entry::Kind::kBool:
        proto::write_bool_entry(sink, entry.key, entry.number != 0);
        break;
      case Entry::Kind::kNumber:
        proto::write_number_entry(sink, entry.key, entry.number);
        break;
    }
  }
}

}  // namespace larkspan::py
