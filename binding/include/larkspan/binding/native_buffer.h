// The exporters whose iteration walks their own buffer, and a one-dimensional view of it.
#pragma once

#include <cstddef>
#include <string_view>

#include "larkspan/binding/py_ref.h"

namespace larkspan::binding {

// Exactly a memoryview, an array.array or a numpy.ndarray (no subclass): iterating one of them
// yields its buffer's items in order, so reading the buffer gives what iterating gives. Any
// other exporter may iterate something else and is read item by item.
bool iterates_its_buffer(PyObject* object);

// The object's buffer when it has one dimension, no suboffsets and native single-character
// items; otherwise (and for a null object) nothing, with no error pending.
class StridedItems {
 public:
  explicit StridedItems(PyObject* object);
  ~StridedItems();
  StridedItems(const StridedItems&) = delete;
  StridedItems& operator=(const StridedItems&) = delete;

  explicit operator bool() const { return usable_; }
  char format() const { return format_; }
  std::size_t item_size() const { return static_cast<std::size_t>(view_.itemsize); }
  std::size_t count() const { return static_cast<std::size_t>(view_.shape[0]); }
  // The item at `index` (below count()); not aligned in general.
  const char* item(std::size_t index) const {
    return static_cast<const char*>(view_.buf) + static_cast<Py_ssize_t>(index) * view_.strides[0];
  }
  // Whether the items lie back to back in increasing order.
  bool contiguous() const { return view_.strides[0] == view_.itemsize; }

 private:
  Py_buffer view_{};
  bool held_ = false;
  bool usable_ = false;
  char format_ = 0;
};

}  // namespace larkspan::binding
