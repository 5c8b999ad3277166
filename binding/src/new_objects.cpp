// New Python objects from plain values.
#include "larkspan/binding/new_objects.h"

#include <cstring>

#include "larkspan/binding/boundary.h"
#include "larkspan/binding/py_err.h"

namespace larkspan::binding {

// Fetches the pending Python exception, which clears it, and throws it as an InternalFailure
// carrying its text. When nothing is pending, PyErr::fetch supplies a SystemError message instead.
void throw_pending_as_internal_failure() {
  PyErr error = PyErr::fetch();
  throw InternalFailure("failed to create a Python object: " + error.text());
}

namespace {

// Takes a new reference from a C-API constructor; null (with an exception pending) throws.
PyRef checked_new(PyObject* created) {
  if (created == nullptr) throw_pending_as_internal_failure();
  return PyRef::steal(created);
}

}  // namespace

PyRef new_str(std::string_view text) {
  // Short ASCII, the usual key or id, copied straight in without the decoder.
  if (text.size() <= 32) {
    // ORs every byte together. Any byte of 0x80 or above sets bit 7, so the result is below 0x80
    // only when all bytes are ASCII. For example, "id" gives 0x69 | 0x64 = 0x6D.
    unsigned char high = 0;
    for (const char c : text) high |= static_cast<unsigned char>(c);
    if (high < 0x80) {
      // Max char 127 makes a one-byte string whose data can be filled directly. The memcpy is
      // skipped for empty text because data() may be null, and passing null to memcpy is undefined
      // even for zero bytes.
      PyRef made = checked_new(PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127));
      if (!text.empty()) std::memcpy(PyUnicode_1BYTE_DATA(made.get()), text.data(), text.size());
      return made;
    }
  }
  // Longer or non-ASCII text goes through the UTF-8 decoder. "replace" turns invalid byte
  // sequences into U+FFFD instead of failing.
  return checked_new(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

PyRef new_int(long long value) {
  return checked_new(PyLong_FromLongLong(value));
}

PyRef new_uint(unsigned long long value) {
  return checked_new(PyLong_FromUnsignedLongLong(value));
}

PyRef new_float(double value) {
  return checked_new(PyFloat_FromDouble(value));
}

PyRef new_bool(bool value) {
  // Hands out the interpreter's shared True or False singleton through PyRef::borrow rather than
  // creating a new object.
  return PyRef::borrow(value ? Py_True : Py_False);
}

PyRef none() {
  return PyRef::borrow(Py_None);
}

PyRef new_list(std::size_t size) {
  // PyList_New leaves every slot null. The callers fill each index from 0 to size-1 with list_set
  // before the list can reach Python code.
  return checked_new(PyList_New(static_cast<Py_ssize_t>(size)));
}

void list_set(PyObject* list, std::size_t index, PyRef value) {
  // PyList_SET_ITEM steals the reference, checks no bounds and does not release an item already
  // there. The index must therefore be below the list's size and each slot set only once.
  PyList_SET_ITEM(list, static_cast<Py_ssize_t>(index), value.release());
}

PyRef new_dict() {
  return checked_new(PyDict_New());
}

void dict_set(PyObject* dict, std::string_view key, const PyRef& value) {
  PyRef key_object = new_str(key);
  // PyDict_SetItem takes its own references to key and value. The key's temporary reference ends
  // with key_object, and the caller keeps its reference to value.
  if (PyDict_SetItem(dict, key_object.get(), value.get()) < 0) throw_pending_as_internal_failure();
}

PyRef new_float_list(const std::vector<float>& values) {
  PyRef list = new_list(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) list_set(list.get(), i, new_float(values[i]));
  return list;
}

PyRef new_u32_list(const std::vector<std::uint32_t>& values) {
  PyRef list = new_list(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) list_set(list.get(), i, new_uint(values[i]));
  return list;
}

PyRef new_str_list(const std::vector<std::string>& values) {
  PyRef list = new_list(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) list_set(list.get(), i, new_str(values[i]));
  return list;
}

}  // namespace larkspan::binding
