// rfft_fix for several frames at once, one frame per vector lane, on exact
// integers held in double precision. Included by fft/lanes.cpp (vectors of
// two doubles, native to SSE2 and NEON) and, on x86-64, by
// fft/lanes_avx2.cpp (four doubles, compiled for AVX2 and FMA and chosen at
// run time) with FFT_LANES_NS and FFT_LANES_K set; everything here lives in
// that namespace (the butterflies of fft/split_radix.h are instantiated with
// its types only), so the two builds never share a definition.
//
// Why doubles give the same values: every value of the transform is an
// integer, and every step is an integer addition, subtraction or a Q20
// product sum floor((a*b + c*d) / 2^20). A double holds every integer below
// 2^53 exactly, and sums, differences and products of such integers are
// exact while the result stays below 2^53. The twiddles are stored scaled by
// 2^-20 (a power of two, so exactly), which makes a*b' + c*d' the exact
// product sum divided by 2^20; only the floor is left, and floor_exact forms it
// without rounding. So the lanes produce the integer path's values bit for bit
// whenever every product sum stays below 2^53.
//
// The bound. In the split-radix butterflies only values of the two
// quarter-length transforms are multiplied (x[i3], x[i7] and x[i4], x[i8] of
// the j-butterflies, each pair the real and imaginary part of one bin; C and D
// of the sqrt(1/2) ones, two real Nyquist bins). A quarter-length block of the
// bit-reversed array holds the inputs of one residue class modulo 4n/L, a
// subset of one class modulo 4, and each of its exact values is at most the
// class's sum of |x|. With B the largest of the four sums |x[4k + r]|, the
// exact quarter values are at most B in magnitude; the Q20 rounding (floors,
// and twiddles truncated from 2^20 cos, 2^20 sin) moves them by a relative
// 2^-16 and an absolute 2^14 at most over 11 stages. A product sum divided by
// 2^20 is then at most |bin| * |(b, d)| / 2^20 <= B (1 + 2^-16) + 2^14 in
// magnitude (Cauchy-Schwarz, b^2 + d^2 <= 2^40), and (C + D) * 741455 / 2^20
// at most sqrt(2) times that. kLaneBound = 5 * 2^29 keeps both below 2^32 - 1,
// floor_exact's limit, with about 2^29 to spare, and so every product (below
// 2^52) and sum exact. All other intermediates are sums bounded by the whole
// frame's sum of |x| <= 4B < 2^34. Frames above the bound (full-scale noise,
// say) are handed to rfft_fix, which gives the same values anyway.
#include <cstdint>

#include "fft/fft.h"
#include "fft/split_radix.h"

#if defined(__GNUC__) && !defined(__clang__)
// The vector values never cross this file's boundary (every function taking or
// returning one is internal to it), so GCC's note that their passing
// convention depends on the instruction set does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace sarnovi::fft {
namespace FFT_LANES_NS {

constexpr int kLanes = FFT_LANES_K;

// The lanes' exactness bound on the largest of a frame's four sums of |x| by
// residue class modulo 4 (the argument at the top of this file).
constexpr double kLaneBound = 5.0 * (1 << 29);
typedef double LaneVec __attribute__((vector_size(kLanes * sizeof(double))));
typedef int32_t LaneInt __attribute__((vector_size(kLanes * sizeof(int32_t))));
typedef int64_t LaneMask __attribute__((vector_size(kLanes * sizeof(double))));

// floor(s) for s a multiple of 2^-20 with |s| < 2^32 - 1. Adding
// 2^-21 - 1/2 is exact (a multiple of 2^-21 below 2^32: 53 bits) and leaves
// s - floor(s) - 1/2 + 2^-21, strictly inside (-1/2, 1/2), as the fraction;
// adding and removing 1.5 * 2^52 then rounds to the nearest integer (the sum
// lies in [2^52, 2^53), where the spacing is 1), which is floor(s).
constexpr double kMagic = 6755399441055744.0;     // 1.5 * 2^52
constexpr double kNudge = 1.0 / 2097152.0 - 0.5;  // 2^-21 - 1/2
static inline LaneVec round_magic(LaneVec s) { return (s + kMagic) - kMagic; }
static inline LaneVec floor_exact(LaneVec s) {
#if defined(__aarch64__)
  // One rounding instruction per vector (frintm) gives the same floor.
  LaneVec r;
  for (int l = 0; l < kLanes; ++l) r[l] = __builtin_floor(s[l]);
  return r;
#else
  return round_magic(s + kNudge);
#endif
}

// a * b + c, rounded once: here always exact (the operands and the result are
// integers or multiples of 2^-21 within 53 bits), so the same value as the
// separate product and sum. Used only where the CPU has the instruction.
#if defined(__FMA__) || defined(__aarch64__)
#define FFT_LANES_FMA 1
static inline LaneVec fma_exact(LaneVec a, double b, LaneVec c) {
  LaneVec r;
  for (int l = 0; l < kLanes; ++l) r[l] = __builtin_fma(a[l], b, c[l]);
  return r;
}
#endif

// floor(a * b + c * d) for a product sum of scaled twiddles (a multiple of
// 2^-20 below 2^32 in magnitude; the products are exact).
static inline LaneVec floor_sum(LaneVec a, double b, LaneVec c, double d) {
#if defined(FFT_LANES_FMA) && defined(__aarch64__)
  return floor_exact(fma_exact(a, b, c * d));
#elif defined(FFT_LANES_FMA)
  // The nudge rides on the inner sum: c * d + kNudge is a multiple of 2^-21
  // below 2^32, exact, and so is the outer sum.
  return round_magic(fma_exact(a, b, fma_exact(c, d, (LaneVec){} + kNudge)));
#else
  return floor_exact(a * b + c * d);
#endif
}

// floor(a * k) for a scaled constant k (a * k a multiple of 2^-20 below 2^32).
static inline LaneVec floor_product(LaneVec a, double k) {
#if defined(FFT_LANES_FMA) && !defined(__aarch64__)
  return round_magic(fma_exact(a, k, (LaneVec){} + kNudge));
#else
  return floor_exact(a * k);
#endif
}

struct TwiddleD {
  // The Q20 twiddles times 2^-20, exact.
  double cc1, ss1, cc3, ss3;
};

// The product policy of fft/split_radix.h for the lanes: with the scaled
// twiddles the Q20 product sums are floors of exact sums. diff is the sum
// with the sine negated (x * c + y * (-s), the same value).
struct LaneQ20 {
  using Factor = double;
  using Twiddle = TwiddleD;
  static double sqrt_half() { return kSqrtHalfQ20 / 1048576.0; }
  static LaneVec sum(LaneVec a, double b, LaneVec c, double d) { return floor_sum(a, b, c, d); }
  static LaneVec diff(LaneVec a, double b, LaneVec c, double d) { return floor_sum(a, b, c, -d); }
  static LaneVec mul(LaneVec a, double k) { return floor_product(a, k); }
};

static inline const TwiddleD* const* stage_twiddles() {
  static const TwiddleD* const* const table = [] {
    static TwiddleD t[kRfftTwiddleCount];
    static const TwiddleD* start[kRfftMaxLog2 + 1];
    const double s = 1.0 / 1048576.0;
    for (int i = 0; i < kRfftTwiddleCount; ++i)
      t[i] = {rfft_twiddle[i][0] * s, rfft_twiddle[i][1] * s, rfft_twiddle[i][2] * s,
              rfft_twiddle[i][3] * s};
    stage_starts<TwiddleD>(t, kRfftMaxLog2, start);
    return start;
  }();
  return table;
}

// |v| for every lane: the sign bit cleared.
static inline LaneVec magnitude(LaneVec v) {
  return (LaneVec)((LaneMask)v & ((LaneMask){} + INT64_MAX));
}

// Marks in use the lanes whose four sums of |x| by residue class modulo 4
// (sum[r]; at most 512 values below 2^31 each, so exact) lie below bound, and
// clears the other lanes' values in work. Returns the number of lanes in use.
static inline int mark_lanes(const LaneVec* sum, double bound, bool* use, LaneVec* work, int n) {
  LaneMask keep = (LaneMask){} - 1;
  for (int r = 0; r < 4; ++r) keep &= sum[r] < bound;
  int used = 0;
  for (int l = 0; l < kLanes; ++l) {
    use[l] = keep[l] != 0;
    used += use[l];
  }
  if (used != 0 && used != kLanes)
    for (int i = 0; i < n; ++i) work[i] = (LaneVec)((LaneMask)work[i] & keep);
  return used;
}

// mark_lanes for values already in bit-reversed order: each quarter of the
// array is one residue class modulo 4 of the input.
static inline int mark_lanes(LaneVec* work, int n, double bound, bool* use) {
  LaneVec sum[4] = {};
  for (int r = 0; r < 4; ++r)
    for (int i = r * n / 4; i < (r + 1) * n / 4; ++i) sum[r] += magnitude(work[i]);
  return mark_lanes(sum, bound, use, work, n);
}

// ((v >> 9) + 1) >> 1 = floor((v + 512) / 1024), the transform's final
// scaling; for the lanes in use |v| < 2^34, so the result lies below 2^24.
static inline LaneVec final_scale(LaneVec v) {
#if defined(FFT_LANES_FMA) && !defined(__aarch64__)
  // (v + 512) / 1024 + kNudge = v / 1024 + 2^-21, exact.
  return round_magic(fma_exact(v, 1.0 / 1024.0, (LaneVec){} + 1.0 / 2097152.0));
#else
  return floor_exact((v + 512.0) * (1.0 / 1024.0));
#endif
}

// x: n = 2^m frames' values interleaved (value i of lane l at x[i * kLanes + l],
// or value rev(i) there when reversed is set). Transforms the lanes within the
// bound in place into natural order and marks them in use; the others are
// left as they are. work: n vectors; 2 <= m <= 11.
static inline void transform_lanes(int32_t* x, int m, bool reversed, double bound, bool* use,
                                   LaneVec* work) {
  const int n = 1 << m;
  int used;
  if (reversed) {
    // Each quarter of the bit-reversed array is one residue class modulo 4 of
    // the input: the sums of |x| come along with the conversion.
    LaneVec sum[4] = {};
    for (int r = 0; r < 4; ++r) {
      for (int i = r * n / 4; i < (r + 1) * n / 4; ++i) {
        LaneInt v;
        __builtin_memcpy(&v, x + i * kLanes, sizeof v);
        work[i] = __builtin_convertvector(v, LaneVec);
        sum[r] += magnitude(work[i]);
      }
    }
    used = mark_lanes(sum, bound, use, work, n);
  } else {
    const int shift = kRfftMaxLog2 - m;
    for (int i = 0; i < n; ++i) {
      LaneInt v;
      __builtin_memcpy(&v, x + (kBitReverse11.v[i] >> shift) * kLanes, sizeof v);
      work[i] = __builtin_convertvector(v, LaneVec);
    }
    used = mark_lanes(work, n, bound, use);
  }
  if (used == 0) return;
  split_radix_any<LaneVec, LaneQ20>(work, m, stage_twiddles());
  if (used == kLanes) {
    for (int i = 0; i < n; ++i) {
      const LaneInt out = __builtin_convertvector(final_scale(work[i]), LaneInt);
      __builtin_memcpy(x + i * kLanes, &out, sizeof out);
    }
    return;
  }
  LaneInt keep32;
  for (int l = 0; l < kLanes; ++l) keep32[l] = use[l] ? -1 : 0;
  for (int i = 0; i < n; ++i) {
    LaneInt out = __builtin_convertvector(final_scale(work[i]), LaneInt);
    LaneInt old;
    __builtin_memcpy(&old, x + i * kLanes, sizeof old);
    out = (out & keep32) | (old & ~keep32);
    __builtin_memcpy(x + i * kLanes, &out, sizeof out);
  }
}

}  // namespace FFT_LANES_NS
}  // namespace sarnovi::fft
