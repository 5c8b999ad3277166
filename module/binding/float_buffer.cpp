// The direct path for float buffers; it must give exactly what iterating the object gives.
#include "module/binding/float_buffer.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "module/binding/extract.h"

namespace larkspan::binding {
namespace {

// array.array, looked up once; null when the array module cannot be imported. Kept for the
// life of the process, like the classes of the module.
PyObject* array_type() {
  static PyObject* type = [] {
    PyObject* module = PyImport_ImportModule("array");
    PyObject* found = module != nullptr ? PyObject_GetAttrString(module, "array") : nullptr;
    Py_XDECREF(module);
    if (found == nullptr) PyErr_Clear();
    return found;
  }();
  return type;
}

// Only types whose iterator walks their own buffer: for any other exporter the buffer and the
// items may disagree, so it takes the item-by-item path.
bool iterates_its_buffer(PyObject* object) {
  if (PyMemoryView_Check(object)) return Py_IS_TYPE(object, &PyMemoryView_Type);
  PyObject* array = array_type();
  return array != nullptr && Py_IS_TYPE(object, reinterpret_cast<PyTypeObject*>(array));
}

// The item formats whose iteration yields Python floats: memoryview iterates only native
// single-character formats, with or without '@'.
int float_item_size(std::string_view format) {
  if (!format.empty() && format.front() == '@') format.remove_prefix(1);
  if (format == "f") return 4;
  if (format == "d") return 8;
  return 0;
}

// Iterating a float32 buffer widens each item to a double and narrowing gives it back, except
// that the widening quiets a signalling NaN; do the same here.
float as_iterated(float value) {
  if (!std::isnan(value)) return value;
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bits |= 0x00400000u;
  std::memcpy(&value, &bits, sizeof bits);
  return value;
}

class BufferView {
 public:
  explicit BufferView(PyObject* object)
      : ok_(PyObject_GetBuffer(object, &view_, PyBUF_STRIDES | PyBUF_FORMAT) == 0) {
    if (!ok_) PyErr_Clear();
  }
  ~BufferView() {
    if (ok_) PyBuffer_Release(&view_);
  }
  BufferView(const BufferView&) = delete;
  BufferView& operator=(const BufferView&) = delete;

  bool ok() const { return ok_; }
  const Py_buffer& get() const { return view_; }

 private:
  Py_buffer view_{};
  bool ok_;
};

}  // namespace

bool read_float_buffer(PyObject* object, std::vector<float>& out) {
  if (!iterates_its_buffer(object)) return false;
  BufferView buffer(object);
  if (!buffer.ok()) return false;
  const Py_buffer& view = buffer.get();
  if (view.ndim != 1 || view.format == nullptr || view.shape == nullptr ||
      view.strides == nullptr || view.suboffsets != nullptr) {
    return false;
  }
  const int item_size = float_item_size(view.format);
  if (item_size == 0 || view.itemsize != item_size) return false;

  const auto count = static_cast<std::size_t>(view.shape[0]);
  const Py_ssize_t stride = view.strides[0];
  const char* base = static_cast<const char*>(view.buf);
  out.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char* item = base + static_cast<Py_ssize_t>(i) * stride;
    if (item_size == 4) {
      float value;
      std::memcpy(&value, item, sizeof value);
      out[i] = as_iterated(value);
    } else {
      double value;
      std::memcpy(&value, item, sizeof value);
      out[i] = narrow_to_f32(value);
    }
  }
  return true;
}

}  // namespace larkspan::binding
