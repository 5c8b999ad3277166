// The scan for signalling NaNs, with the widest vectors the CPU has.
#include "signalling_nans.h"

#include <algorithm>
#include <cstring>

#include "buffer_items.h"

namespace larkspan::binding {
namespace {

// Four items at a time through the compiler's vector types (SSE2 on x86-64, plain code where
// there are none): at -O2 the compiler does not vectorise the item loop itself.
using U32x4 = std::uint32_t __attribute__((vector_size(16)));

U32x4 nan_lanes(U32x4 bits) {
  return (bits & 0x7FFFFFFFu) > 0x7F800000u;
}

// How far the magnitude bits lie above the least signalling NaN's, wrapping below it: under
// kSignallingSpan exactly for a signalling NaN, a NaN whose quiet bit is clear.
constexpr std::uint32_t kLeastSignalling = 0x7F800001u;
constexpr std::uint32_t kSignallingSpan = 0x003FFFFFu;

// A NaN's exponent bits are all ones, so its bit 30 is set: no float32 below 2 in magnitude has
// it. Rows of embeddings, whose items lie far below 1, are settled by one OR per vector.
constexpr std::uint32_t kBitOfTwo = 0x40000000u;

// Calls `take` on each vector of `count` (a multiple of the lanes of V) float32 items, eight
// vectors at a time.
template <class V, class Take>
[[gnu::always_inline]] inline void for_each_vector(const std::uint8_t* items, std::size_t count,
                                                   Take& take) {
  constexpr std::size_t kLanes = sizeof(V) / 4;
  std::size_t i = 0;
  for (; i + 8 * kLanes <= count; i += 8 * kLanes) {
    const std::uint8_t* at = items + 4 * i;
    constexpr std::size_t kStride = 4 * kLanes;
    take(at);
    take(at + kStride);
    take(at + 2 * kStride);
    take(at + 3 * kStride);
    take(at + 4 * kStride);
    take(at + 5 * kStride);
    take(at + 6 * kStride);
    take(at + 7 * kStride);
  }
  for (; i < count; i += kLanes) take(items + 4 * i);
}

// Whether any of `count` (a multiple of the lanes of V) float32 items may be a NaN: false when
// none reaches 2 in magnitude. Eight vectors at a time.
template <class V>
[[gnu::always_inline]] inline bool may_hold_nan_by(const std::uint8_t* items, std::size_t count) {
  constexpr std::size_t kLanes = sizeof(V) / 4;
  V any{};
  const auto take = [&any](const std::uint8_t* item) [[gnu::always_inline]] {
    V bits;
    std::memcpy(&bits, item, sizeof bits);
    any |= bits;
  };
  for_each_vector<V>(items, count, take);
  std::uint32_t all = 0;
  for (std::size_t lane = 0; lane < kLanes; ++lane) all |= any[lane];
  return (all & kBitOfTwo) != 0;
}

// Whether any of `count` (a multiple of the lanes of V) float32 items is a signalling NaN: the
// least distance above the least one, kept by lane (one add and one minimum per vector), eight
// vectors at a time, when may_hold_nan_by cannot rule them out. No vector passes through a call:
// a wider one cannot cross a function of the baseline target.
template <class V>
[[gnu::always_inline]] inline bool holds_signalling_nan_by(const std::uint8_t* items,
                                                           std::size_t count) {
  if (!may_hold_nan_by<V>(items, count)) return false;
  constexpr std::size_t kLanes = sizeof(V) / 4;
  V least = ~V{};
  const auto take = [&least](const std::uint8_t* item) [[gnu::always_inline]] {
    V bits;
    std::memcpy(&bits, item, sizeof bits);
    const V above = (bits & 0x7FFFFFFFu) - kLeastSignalling;
    least = above < least ? above : least;
  };
  for_each_vector<V>(items, count, take);
  std::uint32_t lowest = least[0];
  for (std::size_t lane = 1; lane < kLanes; ++lane) lowest = std::min(lowest, least[lane]);
  return lowest < kSignallingSpan;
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

}  // namespace

void correct_copied_singles(std::uint8_t* copy, std::size_t count) {
  const std::size_t whole = count - count % 4;
  if (holds_signalling_nan(copy, whole)) quiet_by_four(copy, whole);
  for (std::size_t i = whole; i < count; ++i) {
    store_le(copy + 4 * i, single_as_iterated(reinterpret_cast<const char*>(copy + 4 * i)));
  }
}

}  // namespace larkspan::binding
