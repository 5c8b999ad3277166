// Plain metadata read and written without a tree.
#include "data_types/flat_metadata.h"

#include <algorithm>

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

bool FlatMetadata::read_value(PyObject* value, proto::PlainEntry& entry) {
  if (PyUnicode_CheckExact(value)) {
    entry.kind = proto::PlainEntry::Kind::kString;
    return utf8_of(value, entry.text);
  }
  if (PyBool_Check(value)) {
    entry.kind = proto::PlainEntry::Kind::kBool;
    entry.number = value == Py_True ? 1 : 0;
    return true;
  }
  if (PyFloat_CheckExact(value)) {
    entry.kind = proto::PlainEntry::Kind::kNumber;
    entry.number = PyFloat_AS_DOUBLE(value);
    return true;
  }
  if (PyLong_CheckExact(value)) {
    entry.kind = proto::PlainEntry::Kind::kNumber;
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
  for (proto::PlainEntry& entry : entries_) {
    if (!PyDict_Next(object, &position, &key, &value)) return false;
    if (!PyUnicode_CheckExact(key) || !utf8_of(key, entry.key)) return false;
    if (!read_value(value, entry)) return false;
  }
  std::sort(entries_.begin(), entries_.end(),
            [](const proto::PlainEntry& a, const proto::PlainEntry& b) { return a.key < b.key; });
  std::size_t size = 0;
  for (const proto::PlainEntry& entry : entries_) size += proto::plain_entry_size(entry);
  encoded_.resize(size);
  auto* out = reinterpret_cast<std::uint8_t*>(encoded_.data());
  for (const proto::PlainEntry& entry : entries_) out = proto::put_plain_entry(out, entry);
  return true;
}

}  // namespace larkspan::py
