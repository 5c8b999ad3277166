// The direct paths for numeric buffers; they must give exactly what iterating the object gives.
#include "larkspan/binding/float_buffer.h"

#include <bit>
#include <cstring>
#include <limits>

#include "larkspan/binding/extract.h"
#include "larkspan/binding/native_buffer.h"

namespace larkspan::binding {
namespace {

// Iterating a float32 buffer widens each item to a double and narrowing gives it back, except
// that the widening quiets a signalling NaN; do the same here.
float as_iterated(std::uint32_t bits) {
  const bool nan = (bits & 0x7FFFFFFFu) > 0x7F800000u;
  return std::bit_cast<float>(bits | (nan ? 0x00400000u : 0u));
}

template <class T>
T load(const char* item) {
  T value;
  std::memcpy(&value, item, sizeof value);
  return value;
}

void store_le(std::uint8_t* out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &bits, sizeof bits);
  } else {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

float single_as_iterated(const char* item) {
  return as_iterated(load<std::uint32_t>(item));
}

float double_as_iterated(const char* item) {
  return narrow_to_f32(load<double>(item));
}

// Contiguous items go four at a time through the compiler's vector types (SSE2 on x86-64, plain
// code where there are none): at -O2 the compiler does not vectorise the item loop itself. Each
// returns how many leading items it wrote, as little-endian float32 bytes (on a little-endian
// machine only).
using U32x4 = std::uint32_t __attribute__((vector_size(16)));
using F32x4 = float __attribute__((vector_size(16)));
using F64x4 = double __attribute__((vector_size(32)));

U32x4 nan_lanes(U32x4 bits) {
  return (bits & 0x7FFFFFFFu) > 0x7F800000u;
}

// Whether any of `count` (a multiple of the lanes of V) float32 items is a signalling NaN: a
// NaN whose quiet bit is clear.
template <class V>
[[gnu::always_inline]] inline bool holds_signalling_nan_by(const std::uint8_t* items,
                                                           std::size_t count) {
  constexpr std::size_t kLanes = sizeof(V) / 4;
  V unquieted{};
  for (std::size_t i = 0; i < count; i += kLanes) {
    V bits;
    std::memcpy(&bits, items + 4 * i, sizeof bits);
    // As nan_lanes, written out: a wider vector cannot pass through a function of the
    // baseline target.
    unquieted |= ((bits & 0x7FFFFFFFu) > 0x7F800000u) & ~bits;
  }
  std::uint32_t any = 0;
  for (std::size_t lane = 0; lane < kLanes; ++lane) any |= unquieted[lane];
  return (any & 0x00400000u) != 0;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Every float32 row an upsert sends is scanned: with the widest vectors the CPU has, the scan
// costs a fraction of the copy before it.
using U32x16 = std::uint32_t __attribute__((vector_size(64)));
using U32x8 = std::uint32_t __attribute__((vector_size(32)));

[[gnu::target("avx512f")]] bool holds_signalling_nan_avx512(const std::uint8_t* items,
                                                            std::size_t count) {
  return holds_signalling_nan_by<U32x16>(items, count);
}

[[gnu::target("avx2")]] bool holds_signalling_nan_avx2(const std::uint8_t* items,
                                                       std::size_t count) {
  return holds_signalling_nan_by<U32x8>(items, count);
}
#endif

// Whether any of `count` (a multiple of 4) float32 items is a signalling NaN.
bool holds_signalling_nan(const std::uint8_t* items, std::size_t count) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  const std::size_t by_16 = count - count % 16;
  bool (*const wide)(const std::uint8_t*, std::size_t) =
      __builtin_cpu_supports("avx512f") ? &holds_signalling_nan_avx512
      : __builtin_cpu_supports("avx2")  ? &holds_signalling_nan_avx2
                                        : nullptr;
  if (by_16 > 0 && wide != nullptr) {
    return wide(items, by_16) || holds_signalling_nan_by<U32x4>(items + 4 * by_16, count - by_16);
  }
#endif
  return holds_signalling_nan_by<U32x4>(items, count);
}

// as_iterated on `count` (a multiple of 4) items in place, four at once.
void quiet_by_four(std::uint8_t* items, std::size_t count) {
  for (std::size_t i = 0; i < count; i += 4) {
    U32x4 bits;
    std::memcpy(&bits, items + 4 * i, sizeof bits);
    bits |= nan_lanes(bits) & 0x00400000u;
    std::memcpy(items + 4 * i, &bits, sizeof bits);
  }
}

// Float32 items copied as they lie are what iterating gives but for signalling NaNs, which are
// rare: the copy is scanned for them, and written again only when it holds one. Cheaper than
// converting every item on its way.
void correct_copied_singles(std::uint8_t* copy, std::size_t count) {
  const std::size_t whole = count - count % 4;
  if (holds_signalling_nan(copy, whole)) quiet_by_four(copy, whole);
  for (std::size_t i = whole; i < count; ++i) {
    store_le(copy + 4 * i, single_as_iterated(reinterpret_cast<const char*>(copy + 4 * i)));
  }
}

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
void write_items(const StridedItems& items, std::uint8_t* out) {
  const std::size_t count = items.count();
  if (items.contiguous()) {
    const char* base = items.item(0);
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) i = WriteByFour(base, out, count);
    for (; i < count; ++i) store_le(out + 4 * i, Convert(base + kItemSize * i));
    return;
  }
  for (std::size_t i = 0; i < count; ++i) store_le(out + 4 * i, Convert(items.item(i)));
}

template <class T>
bool read_integers(const StridedItems& items, std::uint32_t* out) {
  if (items.item_size() != sizeof(T)) return false;
  for (std::size_t i = 0; i < items.count(); ++i) {
    const T value = load<T>(items.item(i));
    if constexpr (std::numeric_limits<T>::is_signed) {
      if (value < 0) return false;
    }
    if constexpr (sizeof(T) > sizeof(std::uint32_t)) {
      if (static_cast<std::uint64_t>(value) > std::numeric_limits<std::uint32_t>::max())
        return false;
    }
    out[i] = static_cast<std::uint32_t>(value);
  }
  return true;
}

bool read_any_integers(const StridedItems& items, std::uint32_t* out) {
  switch (items.format()) {
    case 'b':
      return read_integers<signed char>(items, out);
    case 'B':
      return read_integers<unsigned char>(items, out);
    case 'h':
      return read_integers<short>(items, out);
    case 'H':
      return read_integers<unsigned short>(items, out);
    case 'i':
      return read_integers<int>(items, out);
    case 'I':
      return read_integers<unsigned int>(items, out);
    case 'l':
      return read_integers<long>(items, out);
    case 'L':
      return read_integers<unsigned long>(items, out);
    case 'q':
      return read_integers<long long>(items, out);
    case 'Q':
      return read_integers<unsigned long long>(items, out);
    default:
      return false;
  }
}

}  // namespace

FloatBufferItems::FloatBufferItems(PyObject* object)
    : items_(iterates_its_buffer(object) ? object : nullptr) {
  usable_ = items_ && ((items_.format() == 'f' && items_.item_size() == 4) ||
                       (items_.format() == 'd' && items_.item_size() == 8));
}

void FloatBufferItems::write_le(std::uint8_t* out) const {
  if (items_.format() == 'f') {
    write_items<&single_as_iterated, 4, &write_singles_by_four>(items_, out);
  } else {
    write_items<&double_as_iterated, 8, &write_doubles_by_four>(items_, out);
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
  out.resize(items.count());
  auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
  items.write_le(bytes);
  if constexpr (std::endian::native != std::endian::little) {
    for (float& value : out) {
      std::uint32_t bits = 0;
      for (int i = 3; i >= 0; --i) bits = (bits << 8) | reinterpret_cast<std::uint8_t*>(&value)[i];
      value = std::bit_cast<float>(bits);
    }
  }
  return true;
}

bool read_u32_buffer(PyObject* object, std::vector<std::uint32_t>& out) {
  out.clear();
  if (!iterates_its_buffer(object)) return false;
  const StridedItems items(object);
  if (!items) return false;
  out.resize(items.count());
  if (read_any_integers(items, out.data())) return true;
  out.clear();
  return false;
}

}  // namespace larkspan::binding
