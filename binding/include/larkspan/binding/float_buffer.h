// Reading float buffers in place, for exporters whose iteration yields their items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "larkspan/binding/native_buffer.h"
#include "larkspan/binding/py_ref.h"

namespace larkspan::binding {

// For an exact array.array, memoryview or numpy.ndarray with one dimension of native float32 or
// float64 items (any strides): replaces the contents of `out` with the items, narrowed to 32
// bits exactly as iterating them would, and returns true. Returns false (with no error pending
// and `out` unchanged) for every other object, which is then iterated.
bool read_float_buffer(PyObject* object, std::vector<float>& out);

// The float buffer that read_float_buffer would read, held for reading in place; empty (no
// error pending) for any other object, and for null.
class FloatBufferItems {
 public:
  explicit FloatBufferItems(PyObject* object);

  explicit operator bool() const { return usable_; }
  std::size_t count() const { return items_.count(); }
  // Writes the items, narrowed as read_float_buffer narrows them, as little-endian float32
  // bytes (4 per item, `out` not aligned).
  void write_le(std::uint8_t* out) const;
  // The same for the `count` items from item `from` on.
  void write_le(std::uint8_t* out, std::size_t from, std::size_t count) const;
  // The items themselves when they lie as the little-endian float32 bytes back to back that
  // write_le writes, but for signalling NaNs; null otherwise.
  const std::uint8_t* le_bytes() const;
  // Turns a copy of le_bytes() into what write_le writes, in place.
  void correct_le(std::uint8_t* copy) const;

 private:
  StridedItems items_;
  bool usable_ = false;
};

}  // namespace larkspan::binding
