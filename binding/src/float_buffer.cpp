// The direct path for float buffers; it must give exactly what iterating the object gives.
#include "larkspan/binding/float_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "buffer_items.h"
#include "larkspan/binding/extract.h"
#include "larkspan/binding/native_buffer.h"
#include "signalling_nans.h"

namespace larkspan::binding {
namespace {

float double_as_iterated(const char* item) {
  return narrow_to_f32(load<double>(item));
}

// Contiguous items go four at a time: copied as they lie, or through the compiler's vector types
// (SSE2 on x86-64, plain code where there are none), as at -O2 the compiler does not vectorise
// the item loop itself. Each returns how many leading items it wrote, as little-endian float32
// bytes (on a little-endian machine only).
using F32x4 = float __attribute__((vector_size(16)));
using F64x4 = double __attribute__((vector_size(32)));

std::size_t write_singles_by_four(const char* in, std::uint8_t* out, std::size_t count) {
  if (count == 0) return 0;  // an empty buffer's pointers may be null
  std::memcpy(out, in, 4 * count);
  correct_copied_singles(out, count);
  return count;
}

std::size_t write_doubles_by_four(const char* in, std::uint8_t* out, std::size_t count) {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    F64x4 wide;
    std::memcpy(&wide, in + 8 * i, sizeof wide);
    // Each lane rounds as narrow_to_f32 does.
    const F32x4 narrow = __builtin_convertvector(wide, F32x4);
    std::memcpy(out + 4 * i, &narrow, sizeof narrow);
  }
  return i;
}

template <float (*Convert)(const char*), std::size_t kItemSize,
          std::size_t (*WriteByFour)(const char*, std::uint8_t*, std::size_t)>
void write_items(const StridedItems& items, std::size_t from, std::size_t count,
                 std::uint8_t* out) {
  if (count == 0) return;  // an empty buffer's pointers may be null
  if (items.contiguous()) {
    const char* base = items.item(from);
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) i = WriteByFour(base, out, count);
    for (; i < count; ++i) store_le(out + 4 * i, Convert(base + kItemSize * i));
    return;
  }
  for (std::size_t i = 0; i < count; ++i) store_le(out + 4 * i, Convert(items.item(from + i)));
}

}  // namespace

FloatBufferItems::FloatBufferItems(PyObject* object)
    : items_(object != nullptr && iterates_its_buffer(object) ? object : nullptr) {
  usable_ = items_ && ((items_.format() == 'f' && items_.item_size() == 4) ||
                       (items_.format() == 'd' && items_.item_size() == 8));
}

void FloatBufferItems::write_le(std::uint8_t* out) const {
  write_le(out, 0, count());
}

void FloatBufferItems::write_le(std::uint8_t* out, std::size_t from, std::size_t count) const {
  if (items_.format() == 'f') {
    write_items<&single_as_iterated, 4, &write_singles_by_four>(items_, from, count, out);
  } else {
    write_items<&double_as_iterated, 8, &write_doubles_by_four>(items_, from, count, out);
  }
}

const std::uint8_t* FloatBufferItems::le_bytes() const {
  const bool as_written = std::endian::native == std::endian::little && usable_ &&
                          items_.format() == 'f' && items_.contiguous() && items_.count() > 0;
  return as_written ? reinterpret_cast<const std::uint8_t*>(items_.item(0)) : nullptr;
}

void FloatBufferItems::correct_le(std::uint8_t* copy) const {
  correct_copied_singles(copy, items_.count());
}

bool read_float_buffer(PyObject* object, std::vector<float>& out) {
  const FloatBufferItems items(object);
  if (!items) return false;
  const std::size_t count = items.count();
  if (const std::uint8_t* as_is = items.le_bytes()) {
    // Copied as they lie in one pass, then corrected in place.
    const auto* first = reinterpret_cast<const float*>(as_is);
    out.assign(first, first + count);
    items.correct_le(reinterpret_cast<std::uint8_t*>(out.data()));
    return true;
  }
  // Room `out` holds is overwritten; the rest is appended a block at a time from the stack, so
  // that no room is cleared first.
  const std::size_t held = std::min(count, out.size());
  out.resize(held);
  items.write_le(reinterpret_cast<std::uint8_t*>(out.data()), 0, held);
  out.reserve(count);
  constexpr std::size_t kBlock = 256;
  float block[kBlock];
  for (std::size_t from = held; from < count; from += kBlock) {
    const std::size_t size = std::min(kBlock, count - from);
    items.write_le(reinterpret_cast<std::uint8_t*>(block), from, size);
    out.insert(out.end(), block, block + size);
  }
  if constexpr (std::endian::native != std::endian::little) {
    for (float& value : out) {
      std::uint32_t bits = 0;
      for (int i = 3; i >= 0; --i) bits = (bits << 8) | reinterpret_cast<std::uint8_t*>(&value)[i];
      value = std::bit_cast<float>(bits);
    }
  }
  return true;
}

}  // namespace larkspan::binding
