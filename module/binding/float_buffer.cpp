// The direct path for float buffers; it must give exactly what iterating the object gives.
#include "module/binding/float_buffer.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "module/binding/extract.h"

namespace larkspan::binding {
namespace {

// Whether the object is exactly an array.array. The class is taken from the array module once
// an instance is seen (so the module is loaded) and kept for the life of the process. No static
// guard: a guarded initialiser that calls into Python could deadlock with another thread that
// waits on the guard while holding the GIL.
bool is_exact_array(PyObject* object) {
  static PyObject* array_type = nullptr;
  if (array_type == nullptr) {
    if (std::strcmp(Py_TYPE(object)->tp_name, "array.array") != 0) return false;
    PyRef name = PyRef::steal(PyUnicode_FromString("array"));
    PyRef module = PyRef::steal(name ? PyImport_GetModule(name.get()) : nullptr);
    PyObject* type = module ? PyObject_GetAttrString(module.get(), "array") : nullptr;
    if (type == nullptr) {
      PyErr_Clear();
      return false;
    }
    if (array_type == nullptr) {
      array_type = type;
    } else {
      Py_DECREF(type);
    }
  }
  return Py_IS_TYPE(object, reinterpret_cast<PyTypeObject*>(array_type));
}

// Only types whose iterator walks their own buffer: for any other exporter the buffer and the
// items may disagree, so it takes the item-by-item path.
bool iterates_its_buffer(PyObject* object) {
  return Py_IS_TYPE(object, &PyMemoryView_Type) || is_exact_array(object);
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
