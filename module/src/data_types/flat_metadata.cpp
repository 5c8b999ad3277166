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

// In ascending key order (keys of a dict are distinct). Metadata has a few keys as a rule: they
// are sorted by insertion, without std::sort's set-up, which costs more than the sorting itself.
void sort_by_key(std::vector<proto::PlainEntry>& entries) {
  constexpr std::size_t kFew = 16;
  const auto before = [](const proto::PlainEntry& a, const proto::PlainEntry& b) {
    return a.key < b.key;
  };
  if (entries.size() > kFew) {
    std::sort(entries.begin(), entries.end(), before);
    return;
  }
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (!before(entries[i], entries[i - 1])) continue;
    const proto::PlainEntry moved = entries[i];
    std::size_t j = i;
    do {
      entries[j] = entries[j - 1];
      --j;
    } while (j > 0 && before(moved, entries[j - 1]));
    entries[j] = moved;
  }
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
  sort_by_key(entries_);
  std::size_t size = 0;
  for (const proto::PlainEntry& entry : entries_) size += proto::plain_entry_size(entry);
  encoded_.resize(size);
  auto* out = reinterpret_cast<std::uint8_t*>(encoded_.data());
  for (const proto::PlainEntry& entry : entries_) out = proto::put_plain_entry(out, entry);
  return true;
}

}  // namespace larkspan::py
