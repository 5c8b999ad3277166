// Exact floats converted eight at a time, their values gathered four to a load where the CPU can.
#include "exact_floats.h"

#include <cstddef>
#include <cstring>

#include "larkspan/binding/extract.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

namespace larkspan::binding {
namespace {

using F32x4 = float __attribute__((vector_size(16)));
using F64x4 = double __attribute__((vector_size(32)));

bool is_exact_float(PyObject* item) {
  return Py_TYPE(item) == &PyFloat_Type;
}

[[gnu::always_inline]] inline bool eight_exact_floats(PyObject* const* at) {
  return is_exact_float(at[0]) && is_exact_float(at[1]) && is_exact_float(at[2]) &&
         is_exact_float(at[3]) && is_exact_float(at[4]) && is_exact_float(at[5]) &&
         is_exact_float(at[6]) && is_exact_float(at[7]);
}

// Four exact floats narrowed as one vector into out[0, 4); each lane rounds as narrow_to_f32 does.
void narrow_four(PyObject* a, PyObject* b, PyObject* c, PyObject* d, float* out) {
  const F64x4 wide = {PyFloat_AS_DOUBLE(a), PyFloat_AS_DOUBLE(b), PyFloat_AS_DOUBLE(c),
                      PyFloat_AS_DOUBLE(d)};
  const F32x4 narrow = __builtin_convertvector(wide, F32x4);
  std::memcpy(out, &narrow, sizeof narrow);
}

// The items left after the runs of eight, one at a time.
Py_ssize_t convert_one_by_one(PyObject* const* items, Py_ssize_t from, Py_ssize_t i, Py_ssize_t to,
                              float* out) {
  for (; i < to && is_exact_float(items[i]); ++i) {
    out[i - from] = narrow_to_f32(PyFloat_AS_DOUBLE(items[i]));
  }
  return i;
}

// Eight at a time, their values narrowed four to a vector: at -O2 the compiler does neither by
// itself.
Py_ssize_t convert_by_eight(PyObject* const* items, Py_ssize_t from, Py_ssize_t to, float* out) {
  Py_ssize_t i = from;
  for (; i + 8 <= to; i += 8) {
    PyObject* const* at = items + i;
    if (!eight_exact_floats(at)) break;
    narrow_four(at[0], at[1], at[2], at[3], out + (i - from));
    narrow_four(at[4], at[5], at[6], at[7], out + (i - from) + 4);
  }
  return convert_one_by_one(items, from, i, to, out);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// The same with the values of four items in one AVX2 gather, once all eight are known to be
// floats: a fifth fewer instructions than loading them one by one, and no slower. (Gathering the
// types as well takes off more, but ran a fifth slower than these loads on an x86-64 server.)
[[gnu::target("avx2")]] Py_ssize_t convert_by_eight_avx2(PyObject* const* items, Py_ssize_t from,
                                                         Py_ssize_t to, float* out) {
  // Gathered from each item's address plus the field's offset: the offset passes as the base.
  const auto* value_field = reinterpret_cast<const double*>(offsetof(PyFloatObject, ob_fval));
  PyObject* const* at = items + from;
  float* dest = out;
  for (Py_ssize_t runs = (to - from) / 8; runs > 0 && eight_exact_floats(at);
       --runs, at += 8, dest += 8) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 4));
    // Each lane rounds as narrow_to_f32 does.
    _mm_storeu_ps(dest, _mm256_cvtpd_ps(_mm256_i64gather_pd(value_field, low, 1)));
    _mm_storeu_ps(dest + 4, _mm256_cvtpd_ps(_mm256_i64gather_pd(value_field, high, 1)));
  }
  return convert_one_by_one(items, from, at - items, to, out);
}
#endif

}  // namespace

Py_ssize_t convert_exact_floats(PyObject* const* items, Py_ssize_t from, Py_ssize_t to,
                                float* out) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  if (__builtin_cpu_supports("avx2")) return convert_by_eight_avx2(items, from, to, out);
#endif
  return convert_by_eight(items, from, to, out);
}

}  // namespace larkspan::binding
