// A lower bound of an upsert's encoded size, read without converting anything: it keeps the
// request buffer's estimate, made from the first item alone, in proportion to the whole.
#include "data_types/upsert_size.h"

#include "larkspan/binding/native_buffer.h"
#include "larkspan/module/data_types/vector.h"

namespace larkspan::py {
namespace {

// Each vector's key and length.
constexpr std::size_t kVectorFraming = 2;
constexpr std::size_t kFloatSize = 4;
// In metadata: a number is a double, a bool at least one byte, a list item at least its own key
// and length.
constexpr std::size_t kNumberSize = 8;
constexpr std::size_t kBoolSize = 1;
constexpr std::size_t kListItemSize = 2;

std::size_t length_of(PyObject* sequence) {
  return static_cast<std::size_t>(PySequence_Fast_GET_SIZE(sequence));
}

// A str's UTF-8 form has at least a byte per character.
std::size_t text(PyObject* object) {
  if (!PyUnicode_Check(object) || !PyUnicode_IS_READY(object)) return 0;
  return static_cast<std::size_t>(PyUnicode_GET_LENGTH(object));
}

std::size_t values(PyObject* object) {
  if (PyList_CheckExact(object) || PyTuple_CheckExact(object))
    return kFloatSize * length_of(object);
  if (!binding::iterates_its_buffer(object)) return 0;
  // These exporters tell their length from their buffer, running no Python code.
  const Py_ssize_t length = PyObject_Length(object);
  if (length < 0) {
    PyErr_Clear();
    return 0;
  }
  return kFloatSize * static_cast<std::size_t>(length);
}

std::size_t metadata_value(PyObject* object) {
  if (PyUnicode_Check(object)) return text(object);
  if (PyBool_Check(object)) return kBoolSize;
  if (PyFloat_CheckExact(object) || PyLong_CheckExact(object)) return kNumberSize;
  if (PyList_CheckExact(object) || PyTuple_CheckExact(object))
    return kListItemSize * length_of(object);
  return 0;
}

std::size_t metadata(PyObject* object) {
  if (!PyDict_Check(object)) return 0;
  std::size_t size = 0;
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(object, &position, &key, &value)) size += text(key) + metadata_value(value);
  return size;
}

bool is_key(PyObject* key, const char* name) {
  return PyUnicode_CheckExact(key) && PyUnicode_CompareWithASCIIString(key, name) == 0;
}

// The shapes as UpsertItems reads them; any other counts nothing.
std::size_t item(PyObject* object) {
  if (PyTuple_Check(object)) {
    const Py_ssize_t size = PyTuple_GET_SIZE(object);
    if (size != 2 && size != 3) return 0;
    return text(PyTuple_GET_ITEM(object, 0)) + values(PyTuple_GET_ITEM(object, 1)) +
           (size == 3 ? metadata(PyTuple_GET_ITEM(object, 2)) : 0);
  }
  if (PyDict_CheckExact(object)) {
    std::size_t size = 0;
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(object, &position, &key, &value)) {
      if (is_key(key, "id")) size += text(value);
      if (is_key(key, "values")) size += values(value);
      if (is_key(key, "metadata")) size += metadata(value);
    }
    return size;
  }
  if (VectorClass::is_instance(object)) {
    if (auto borrowed = VectorClass::borrow(object); borrowed.ok()) {
      const larkspan::Vector& vector = *borrowed.value();
      return vector.id.size() + kFloatSize * vector.values.size();
    }
  }
  return 0;
}

}  // namespace

std::size_t least_encoded_size(PyObject* vectors) {
  if (!PyList_CheckExact(vectors) && !PyTuple_CheckExact(vectors)) return 0;
  const std::size_t count = length_of(vectors);
  std::size_t size = kVectorFraming * count;
  for (std::size_t i = 0; i < count; ++i) {
    size += item(PySequence_Fast_GET_ITEM(vectors, static_cast<Py_ssize_t>(i)));
  }
  return size;
}

}  // namespace larkspan::py
