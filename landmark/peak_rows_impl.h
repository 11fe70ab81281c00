// The row loops of peak picking, included once per build (peak_rows.h) with
// PEAK_ROWS_NS naming the build's namespace. Plain loops that the compiler
// vectorises for the build's target; the AVX2 build forms the candidate marks
// with intrinsics, whose compares give the bits of a word directly.
// No include guard: each build includes this file once.
#include <cstring>

#include "landmark/peak_rows.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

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

// The bits of one word: frames c .. c + m - 1 (m <= 64).
inline uint64_t mark_word(const float* __restrict s, const float* __restrict a,
                          const float* __restrict b, int c, int m) {
#if defined(__AVX2__)
  if (m == 64) {
    // max2(a, b) is _mm256_max_ps(b, a): b where b > a, else a.
    uint64_t w = 0;
    for (int j = 0; j < 64; j += 8) {
      const __m256 x = _mm256_max_ps(_mm256_loadu_ps(b + c + j), _mm256_loadu_ps(a + c + j));
      const __m256 e = _mm256_cmp_ps(_mm256_loadu_ps(s + c + j), x, _CMP_EQ_OQ);
      w |= static_cast<uint64_t>(static_cast<unsigned>(_mm256_movemask_ps(e))) << j;
    }
    return w;
  }
#endif
  unsigned char e[64] = {};
  SARNOVI_UNROLL
  for (int j = 0; j < m; ++j) e[j] = s[c + j] == max2(a[c + j], b[c + j]) ? 1 : 0;
  uint64_t w = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Eight bytes of 0 or 1, byte i at bits 8i: the product puts byte i at bit
  // 56 + i without carries, so the top byte holds the eight bits in order.
  for (int j = 0; j < 64; j += 8) {
    uint64_t x;
    std::memcpy(&x, e + j, sizeof x);
    w |= ((x * 0x0102040810204080ull) >> 56) << j;
  }
#else
  for (int j = 0; j < 64; ++j) w |= static_cast<uint64_t>(e[j]) << j;
#endif
  return w;
}

void mark_candidates(uint64_t* __restrict hit, const float* __restrict s, const float* __restrict a,
                     const float* __restrict b, int n) {
  for (int c = 0; c < n; c += 64) hit[c / 64] = mark_word(s, a, b, c, n - c < 64 ? n - c : 64);
}

void max_and_mark(float* __restrict dst, uint64_t* __restrict hit, const float* __restrict prev,
                  const float* __restrict row, const float* __restrict s, const float* __restrict a,
                  int n) {
  int c = 0;
#if defined(__AVX2__)
  for (; c + 64 <= n; c += 64) {
    uint64_t w = 0;
    for (int j = c; j < c + 64; j += 8) {
      // max2(x, y) is _mm256_max_ps(y, x), as in mark_word.
      const __m256 g = _mm256_max_ps(_mm256_loadu_ps(row + j), _mm256_loadu_ps(prev + j));
      _mm256_storeu_ps(dst + j, g);
      const __m256 x = _mm256_max_ps(g, _mm256_loadu_ps(a + j));
      const __m256 e = _mm256_cmp_ps(_mm256_loadu_ps(s + j), x, _CMP_EQ_OQ);
      w |= static_cast<uint64_t>(static_cast<unsigned>(_mm256_movemask_ps(e))) << (j - c);
    }
    hit[c / 64] = w;
  }
#endif
  for (; c < n; c += 64) {
    const int m = n - c < 64 ? n - c : 64;
    SARNOVI_UNROLL
    for (int j = 0; j < m; ++j) dst[c + j] = max2(prev[c + j], row[c + j]);
    hit[c / 64] = mark_word(s, a, dst, c, m);
  }
}

}  // namespace

extern const PeakRowOps kRowOps;
const PeakRowOps kRowOps = {max_of, double_window, mark_candidates, max_and_mark};

}  // namespace PEAK_ROWS_NS
}  // namespace sarnovi::landmark

#undef SARNOVI_UNROLL
