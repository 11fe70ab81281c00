// rfft_fix for several frames at once, one frame per vector lane, on exact
// integers held in double precision. Included by fft_lanes.cpp (vectors of
// two doubles, native to SSE2 and NEON) and, on x86-64, by
// fft_lanes_avx2.cpp (four doubles, compiled for AVX2 and chosen at run time)
// with FFT_LANES_NS and FFT_LANES_K set; everything here lives in that
// namespace, so the two builds never share a definition.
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

#include "landmark/landmark_internal.h"

#if defined(__GNUC__) && !defined(__clang__)
// The vector values never cross this file's boundary (every function taking or
// returning one is internal to it), so GCC's note that their passing
// convention depends on the instruction set does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace landmark_internal {
namespace FFT_LANES_NS {

constexpr int kLanes = FFT_LANES_K;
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
  // The Q20 twiddles times 2^-20, exact, and the sines negated (for the
  // differences, formed as sums: x * c + y * (-s) is the same value).
  double cc1, ss1, cc3, ss3, nss1, nss3;
};

// The j-butterflies of one group: the integer transform's operations on the
// same operands, lane by lane; t1 .. t4 are the Q20 product sums, which with
// the scaled twiddles are floors of exact sums.
template <int kQ>
static inline void j_butterflies_q(LaneVec* xg, const TwiddleD* tw) {
  for (int j = 1; j < kQ / 2; ++j) {
    const TwiddleD& w = tw[j - 1];
    LaneVec* const p1 = xg + j;
    LaneVec* const p5 = xg + kQ - j;
    const LaneVec X3 = p1[2 * kQ], X7 = p5[2 * kQ];
    const LaneVec t1 = floor_sum(X3, w.cc1, X7, w.ss1);
    const LaneVec t2 = floor_sum(X7, w.cc1, X3, w.nss1);
    const LaneVec X4 = p1[3 * kQ], X8 = p5[3 * kQ];
    const LaneVec t3 = floor_sum(X4, w.cc3, X8, w.ss3);
    const LaneVec t4 = floor_sum(X8, w.cc3, X4, w.nss3);
    const LaneVec t5 = t1 + t3, t6 = t2 + t4;
    const LaneVec t3d = t1 - t3, t4d = t2 - t4;
    const LaneVec X6 = p5[kQ];
    p1[2 * kQ] = t6 - X6;
    p5[3 * kQ] = t6 + X6;
    const LaneVec X1 = p1[0];
    p5[kQ] = X1 - t5;
    p1[0] = X1 + t5;
    const LaneVec X2 = p1[kQ];
    p5[2 * kQ] = -t3d - X2;
    p1[3 * kQ] = X2 - t3d;
    const LaneVec X5 = p5[0];
    p5[0] = X5 - t4d;
    p1[kQ] = X5 + t4d;
  }
}

// The L-shaped butterfly of the group at xg for stage length L = 4q, with
// the stage's twiddle entries tw.
template <int kQ>
static inline void group_butterfly(LaneVec* xg, const TwiddleD* tw) {
  {
    const LaneVec t = xg[3 * kQ] + xg[2 * kQ];
    xg[3 * kQ] = xg[3 * kQ] - xg[2 * kQ];
    xg[2 * kQ] = xg[0] - t;
    xg[0] = xg[0] + t;
  }
  if constexpr (kQ > 1) {
    const double sqrt_half = kSqrtHalfQ20 / 1048576.0;
    LaneVec* const a1 = xg + kQ / 2;
    const LaneVec C = a1[2 * kQ], D = a1[3 * kQ];
    const LaneVec t1 = floor_product(C + D, sqrt_half);
    a1[3 * kQ] = a1[kQ] - t1;
    a1[2 * kQ] = -t1 - a1[kQ];
    const LaneVec t2 = floor_product(C - D, sqrt_half);
    a1[kQ] = a1[0] - t2;
    a1[0] = a1[0] + t2;
    j_butterflies_q<kQ>(xg, tw);  // none for kQ = 2
  }
}

// The split-radix transform of the block x[0, N), depth first: the half and
// the two quarters, then the block's own L-shaped butterfly (the length-two
// butterfly for N = 2). The integer transform visits the same butterflies
// stage by stage; each one reads only values that its three sub-transforms
// have finished and writes only its own block, so the order changes no value,
// and a block of up to 512 points (16 KB of four-lane vectors) stays in the
// first-level cache while its sub-transforms run. With N fixed at compile
// time the small blocks unroll into straight code. tw[k] holds stage 2^k's
// first twiddle entry.
template <int N, int kLog2N>
static void split_radix(LaneVec* x, const TwiddleD* const* tw) {
  if constexpr (N == 2) {
    const LaneVec t = x[0];
    x[0] = t + x[1];
    x[1] = t - x[1];
  } else if constexpr (N > 2) {
    split_radix<N / 2, kLog2N - 1>(x, tw);
    split_radix<N / 4, kLog2N - 2>(x + N / 2, tw);
    split_radix<N / 4, kLog2N - 2>(x + 3 * N / 4, tw);
    group_butterfly<N / 4>(x, tw[kLog2N]);
  }
}

static void split_radix(LaneVec* x, int m, const TwiddleD* const* tw) {
  switch (m) {
    case 11:
      return split_radix<2048, 11>(x, tw);
    case 10:
      return split_radix<1024, 10>(x, tw);
    case 9:
      return split_radix<512, 9>(x, tw);
    case 8:
      return split_radix<256, 8>(x, tw);
    case 7:
      return split_radix<128, 7>(x, tw);
    case 6:
      return split_radix<64, 6>(x, tw);
    case 5:
      return split_radix<32, 5>(x, tw);
    case 4:
      return split_radix<16, 4>(x, tw);
    case 3:
      return split_radix<8, 3>(x, tw);
    case 2:
      return split_radix<4, 2>(x, tw);
    default:
      return split_radix<2, 1>(x, tw);
  }
}

static const TwiddleD* const* stage_twiddles() {
  static const TwiddleD* const* const table = [] {
    static TwiddleD t[kRfftTwiddleCount];
    static const TwiddleD* start[kRfftMaxLog2 + 1];
    const double s = 1.0 / 1048576.0;
    for (int i = 0; i < kRfftTwiddleCount; ++i)
      t[i] = {rfft_twiddle[i][0] * s, rfft_twiddle[i][1] * s,  rfft_twiddle[i][2] * s,
              rfft_twiddle[i][3] * s, -rfft_twiddle[i][1] * s, -rfft_twiddle[i][3] * s};
    int k = 0;
    for (int lg = 0; lg <= kRfftMaxLog2; ++lg) {
      start[lg] = t + k;
      const int e = (1 << lg) / 8;
      if (e > 1) k += e - 1;
    }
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
static int mark_lanes(const LaneVec* sum, double bound, bool* use, LaneVec* work, int n) {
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
static int mark_lanes(LaneVec* work, int n, double bound, bool* use) {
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

// x: n = 2^m frames' values interleaved (value i of lane l at x[i * kLanes + l]).
// Transforms the lanes within the bound in place and marks them in use; the
// others are left as they are. work: n vectors.
static void transform_lanes(int32_t* x, int m, double bound, bool* use, LaneVec* work) {
  const int n = 1 << m;
  const int shift = kRfftMaxLog2 - m;
  for (int i = 0; i < n; ++i) {
    LaneInt v;
    __builtin_memcpy(&v, x + (kRev11.v[i] >> shift) * kLanes, sizeof v);
    work[i] = __builtin_convertvector(v, LaneVec);
  }
  const int used = mark_lanes(work, n, bound, use);
  if (used == 0) return;
  split_radix(work, m, stage_twiddles());
  LaneInt keep32;
  for (int l = 0; l < kLanes; ++l) keep32[l] = use[l] ? -1 : 0;
  for (int i = 0; i < n; ++i) {
    LaneInt out = __builtin_convertvector(final_scale(work[i]), LaneInt);
    if (used != kLanes) {
      LaneInt old;
      __builtin_memcpy(&old, x + i * kLanes, sizeof old);
      out = (out & keep32) | (old & ~keep32);
    }
    __builtin_memcpy(x + i * kLanes, &out, sizeof out);
  }
}

// The spectrogram's step for kLanes frames of 2048 samples: frame l's
// windowed values (int32)(w1024[t] * (float)frames[l][t]), their transform
// and power[j * kLanes + l], the power of bin j (0 <= j <= 1024):
// (float)v[0] * (float)v[0] in single precision for j = 0, else
// v[j]^2 + v[2048 - j]^2 rounded once to float. Every square is below 2^48
// and every sum below 2^49 for the lanes in use, so the double sums are the
// exact integers and their conversion rounds as the 64-bit integer's would.
// Lanes outside the bound are marked unused and their power left for the
// caller. work: 2048 vectors.
static void power_lanes(const int16_t* const* frames, const float* w1024, double bound, bool* use,
                        float* power, LaneVec* work) {
  typedef float LaneFloat __attribute__((vector_size(kLanes * sizeof(float))));
  constexpr int n = 1 << kRfftMaxLog2;
  // The windowed values in natural order, 8 samples of each frame at a time,
  // transposed so that each vector holds one sample of every frame and stored
  // at its bit-reversed place; |product| <= 2^25, so the truncation is exact.
  // The sums of |x| by residue class modulo 4 come along: sample t + k has
  // residue k % 4.
  typedef int16_t Short8 __attribute__((vector_size(8 * sizeof(int16_t))));
  typedef int32_t Int8 __attribute__((vector_size(8 * sizeof(int32_t))));
  typedef float Float8 __attribute__((vector_size(8 * sizeof(float))));
  LaneVec sum[4] = {};
  for (int t = 0; t < n; t += 8) {
    Float8 w;
    __builtin_memcpy(&w, w1024 + t, sizeof w);
    Int8 row[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      Short8 s;
      __builtin_memcpy(&s, frames[l] + t, sizeof s);
      // Widened to int32 first: the conversions to float are then one
      // instruction per vector (the values are the same).
      const Float8 f = __builtin_convertvector(__builtin_convertvector(s, Int8), Float8);
      row[l] = __builtin_convertvector(w * f, Int8);
    }
    LaneInt col[8];
#if FFT_LANES_K == 4
    for (int h = 0; h < 2; ++h) {
      // The 4 x 4 transpose of samples t + 4h .. t + 4h + 3.
      const LaneInt r0 = h ? __builtin_shufflevector(row[0], row[0], 4, 5, 6, 7)
                           : __builtin_shufflevector(row[0], row[0], 0, 1, 2, 3);
      const LaneInt r1 = h ? __builtin_shufflevector(row[1], row[1], 4, 5, 6, 7)
                           : __builtin_shufflevector(row[1], row[1], 0, 1, 2, 3);
      const LaneInt r2 = h ? __builtin_shufflevector(row[2], row[2], 4, 5, 6, 7)
                           : __builtin_shufflevector(row[2], row[2], 0, 1, 2, 3);
      const LaneInt r3 = h ? __builtin_shufflevector(row[3], row[3], 4, 5, 6, 7)
                           : __builtin_shufflevector(row[3], row[3], 0, 1, 2, 3);
      const LaneInt a = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
      const LaneInt b = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
      const LaneInt c = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
      const LaneInt d = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
      col[4 * h + 0] = __builtin_shufflevector(a, c, 0, 1, 4, 5);
      col[4 * h + 1] = __builtin_shufflevector(a, c, 2, 3, 6, 7);
      col[4 * h + 2] = __builtin_shufflevector(b, d, 0, 1, 4, 5);
      col[4 * h + 3] = __builtin_shufflevector(b, d, 2, 3, 6, 7);
    }
#elif FFT_LANES_K == 2
    col[0] = __builtin_shufflevector(row[0], row[1], 0, 8);
    col[1] = __builtin_shufflevector(row[0], row[1], 1, 9);
    col[2] = __builtin_shufflevector(row[0], row[1], 2, 10);
    col[3] = __builtin_shufflevector(row[0], row[1], 3, 11);
    col[4] = __builtin_shufflevector(row[0], row[1], 4, 12);
    col[5] = __builtin_shufflevector(row[0], row[1], 5, 13);
    col[6] = __builtin_shufflevector(row[0], row[1], 6, 14);
    col[7] = __builtin_shufflevector(row[0], row[1], 7, 15);
#else
#error "two or four lanes"
#endif
    for (int k = 0; k < 8; ++k) {
      const LaneVec v = __builtin_convertvector(col[k], LaneVec);
      work[kRev11.v[t + k]] = v;
      sum[k & 3] += magnitude(v);
    }
  }
  if (mark_lanes(sum, bound, use, work, n) == 0) return;
  split_radix(work, kRfftMaxLog2, stage_twiddles());
  const LaneFloat v0 = __builtin_convertvector(final_scale(work[0]), LaneFloat);
  const LaneFloat p0 = v0 * v0;
  __builtin_memcpy(power, &p0, sizeof p0);
  for (int j = 1; j <= n / 2; ++j) {
    const LaneVec re = final_scale(work[j]), im = final_scale(work[n - j]);
    const LaneFloat p = __builtin_convertvector(re * re + im * im, LaneFloat);
    __builtin_memcpy(power + j * kLanes, &p, sizeof p);
  }
}

}  // namespace FFT_LANES_NS
}  // namespace landmark_internal
