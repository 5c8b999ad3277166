// ItemCursor: the items of a list-like object taken one at a time, for readers that cannot
// take them all in one loop of their own (the metadata reader, which keeps a cursor per open
// list).
#pragma once

#include <cstdint>

#include "larkspan/binding/py_err.h"

namespace larkspan::binding {

class ItemCursor {
 public:
  ItemCursor() = default;

  // The items of `object`, which passed check_list_like and which the caller holds for as long
  // as the cursor is used. Fails only with the error of taking the object's iterator.
  static PyResult<ItemCursor> over(PyObject* object) {
    ItemCursor cursor;
    cursor.object_ = object;
    // Exact lists and tuples need no iterator.
    if (PyList_CheckExact(object)) {
      cursor.walk_ = Walk::kList;
    } else if (PyTuple_CheckExact(object)) {
      cursor.walk_ = Walk::kTuple;
    } else {
      cursor.walk_ = Walk::kIterator;
      cursor.iterator_ = PyRef::steal(PyObject_GetIter(object));
      if (!cursor.iterator_) return fetched();
    }
    return cursor;
  }

  // The next item, held: reading it may run code that changes the list. Null after the last
  // one; or the iteration's error.
  PyResult<PyRef> next() {
    switch (walk_) {
      case Walk::kList:
        // The size is read again at every step, as the list iterator does.
        if (index_ >= PyList_GET_SIZE(object_)) return PyRef();
        return PyRef::borrow(PyList_GET_ITEM(object_, index_++));
      case Walk::kTuple:
        if (index_ >= PyTuple_GET_SIZE(object_)) return PyRef();
        return PyRef::borrow(PyTuple_GET_ITEM(object_, index_++));
      case Walk::kIterator:
        break;
    }
    PyRef item = PyRef::steal(PyIter_Next(iterator_.get()));
    if (!item && PyErr_Occurred()) return fetched();
    return item;
  }

 private:
  enum class Walk : std::uint8_t { kList, kTuple, kIterator };

  PyObject* object_ = nullptr;
  PyRef iterator_;
  Py_ssize_t index_ = 0;
  Walk walk_ = Walk::kList;
};

}  // namespace larkspan::binding
