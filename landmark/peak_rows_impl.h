// The row loops of peak picking, included once per build (peak_rows.h) with
// PEAK_ROWS_NS naming the build's namespace. Plain loops that the compiler
// vectorises for the build's target.
// No include guard: each build includes this file once.
#include "landmark/peak_rows.h"

#if !defined(PEAK_ROWS_NS)
#error "define PEAK_ROWS_NS before including peak_rows_impl.h"
#endif

// g++ 12 runs these loops in about a quarter fewer instructions when its
// vector loops are unrolled four times; clang's own interleaving is better
// than that pragma, which there undoes the vectorisation.
#if defined(__clang__)
#define SARNOVI_UNROLL
#else
#define SARNOVI_UNROLL _Pragma("GCC unroll 4")
#endif

namespace sarnovi::landmark {
namespace PEAK_ROWS_NS {
namespace {

// std::max(a, b) (a unless a < b), defined here so that every build has its
// own copy: no out-of-line code compiled for AVX2 stands in for the baseline's.
inline __attribute__((always_inline)) float max2(float a, float b) { return a < b ? b : a; }

void max_of(float* dst, const float* a, const float* b, int n) {
  SARNOVI_UNROLL
  for (int i = 0; i < n; ++i) dst[i] = max2(a[i], b[i]);
}

void double_window(float* __restrict dst, const float* __restrict src, int d, int n) {
  SARNOVI_UNROLL
  for (int i = 0; i < n; ++i) dst[i] = max2(src[i], src[i + d]);
}

void mark_candidates(unsigned char* __restrict hit, const float* __restrict s,
                     const float* __restrict a, const float* __restrict b,
                     const unsigned char* __restrict open, int n) {
  SARNOVI_UNROLL
  for (int c = 0; c < n; ++c)
    hit[c] = static_cast<unsigned char>((s[c] == max2(a[c], b[c]) ? 1 : 0) & open[c]);
}

}  // namespace

extern const PeakRowOps kRowOps;
const PeakRowOps kRowOps = {max_of, double_window, mark_candidates};

}  // namespace PEAK_ROWS_NS
}  // namespace sarnovi::landmark

#undef SARNOVI_UNROLL
