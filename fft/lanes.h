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
// frame's sum of |x| <= 4B < 2^34. Frames above the bound take the wide
// butterflies (LaneWide) where a block's values need them and the narrow ones
// elsewhere (the mixed form, q20_lanes); only frames whose sum of |x| reaches
// 2^40 are handed to rfft_fix, which gives the same values anyway.
#include <cstdint>
#include <type_traits>

#include "fft/fft.h"
#include "fft/split_radix.h"

#if defined(__AVX__)
#include <immintrin.h>
#endif

#if defined(__GNUC__) && !defined(__clang__)
// The vector values never cross this file's boundary (every function taking or
// returning one is internal to it), so GCC's note that their passing
// convention depends on the instruction set does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace sarnovi::fft {
namespace FFT_LANES_NS {

constexpr int kLanes = FFT_LANES_K;

// The small steps below are always inlined: a call per product sum would pass
// every vector through memory.
#define FFT_LANES_INLINE inline __attribute__((always_inline))

// The lanes' exactness bound on the largest of a frame's four sums of |x| by
// residue class modulo 4 (the argument at the top of this file).
constexpr double kLaneBound = 5.0 * (1 << 29);
typedef double LaneVec __attribute__((vector_size(kLanes * sizeof(double))));
typedef int32_t LaneInt __attribute__((vector_size(kLanes * sizeof(int32_t))));
typedef int64_t LaneMask __attribute__((vector_size(kLanes * sizeof(double))));

// (double)v for every lane, exact. GCC 12 forms the generic conversion of four
// lanes in two halves joined again; AVX has it as one instruction.
static FFT_LANES_INLINE LaneVec to_lanes(LaneInt v) {
#if FFT_LANES_K == 4 && defined(__AVX__)
  return (LaneVec)_mm256_cvtepi32_pd((__m128i)v);
#else
  return __builtin_convertvector(v, LaneVec);
#endif
}

// |v| for every lane: the sign bit cleared.
static FFT_LANES_INLINE LaneVec magnitude(LaneVec v) {
  return (LaneVec)((LaneMask)v & ((LaneMask){} + INT64_MAX));
}

// Whether every lane of x[0 .. count) lies below bound in magnitude.
static inline bool all_below(const LaneVec* x, int count, double bound) {
  LaneMask over = {};
  for (int i = 0; i < count; ++i) over |= magnitude(x[i]) >= bound;
  bool ok = true;
  for (int l = 0; l < kLanes; ++l) ok = ok && over[l] == 0;
  return ok;
}

// floor(s) for s a multiple of 2^-20 with |s| < 2^32 - 1. Adding
// 2^-21 - 1/2 is exact (a multiple of 2^-21 below 2^32: 53 bits) and leaves
// s - floor(s) - 1/2 + 2^-21, strictly inside (-1/2, 1/2), as the fraction;
// adding and removing 1.5 * 2^52 then rounds to the nearest integer (the sum
// lies in [2^52, 2^53), where the spacing is 1), which is floor(s).
constexpr double kMagic = 6755399441055744.0;     // 1.5 * 2^52
constexpr double kNudge = 1.0 / 2097152.0 - 0.5;  // 2^-21 - 1/2
// The same for s a multiple of 2^-kFrac (kFrac <= 20) with |s| < 2^(52 - kFrac)
// - 1: nudge<kFrac>() = 2^-(kFrac + 1) - 1/2; nudge<20>() is kNudge.
template <int kFrac>
constexpr double nudge() {
  return 1.0 / static_cast<double>(int64_t{2} << kFrac) - 0.5;
}
static FFT_LANES_INLINE LaneVec round_magic(LaneVec s) { return (s + kMagic) - kMagic; }
template <int kFrac = 20>
static FFT_LANES_INLINE LaneVec floor_exact(LaneVec s) {
#if defined(__aarch64__)
  // One rounding instruction per vector (frintm) gives the same floor.
  LaneVec r;
  for (int l = 0; l < kLanes; ++l) r[l] = __builtin_floor(s[l]);
  return r;
#else
  return round_magic(s + nudge<kFrac>());
#endif
}

// a * b + c, rounded once: here always exact (the operands and the result are
// integers or multiples of 2^-(kFrac + 1) within 53 bits), so the same value as the
// separate product and sum. Used only where the CPU has the instruction.
#if defined(__FMA__) || defined(__aarch64__)
#define FFT_LANES_FMA 1
static FFT_LANES_INLINE LaneVec fma_exact(LaneVec a, double b, LaneVec c) {
  LaneVec r;
  for (int l = 0; l < kLanes; ++l) r[l] = __builtin_fma(a[l], b, c[l]);
  return r;
}
#endif

// floor(a * b + c * d) for a product sum of scaled twiddles (a multiple of
// 2^-kFrac below 2^(52 - kFrac) - 1 in magnitude; the products are exact).
template <int kFrac = 20>
static FFT_LANES_INLINE LaneVec floor_sum(LaneVec a, double b, LaneVec c, double d) {
#if defined(FFT_LANES_FMA) && defined(__aarch64__)
  return floor_exact<kFrac>(fma_exact(a, b, c * d));
#elif defined(FFT_LANES_FMA)
  // The nudge rides on the inner sum: c * d + nudge is a multiple of
  // 2^-(kFrac + 1) below 2^(52 - kFrac), exact, and so is the outer sum.
  return round_magic(fma_exact(a, b, fma_exact(c, d, (LaneVec){} + nudge<kFrac>())));
#else
  return floor_exact<kFrac>(a * b + c * d);
#endif
}

#if !defined(__aarch64__)
// floor_sum + kMagic, the integer held before the magic constant is taken off
// again (floor_sum without its last step): every value of it lies in
// [2^52, 2^53) (the floor is below 2^51 in magnitude), where doubles are the
// integers, so with y = floor_sum_biased(s) and z another one,
//   y - z = floor(s) - floor(s') and y - (2 kMagic - z) = floor(s) + floor(s')
// are exact (Sterbenz: both operands lie within a factor 2 of each other; and
// 2 kMagic - z lies in [2^52, 2^53) as well), with the values of the plain
// difference and sum, which saves the j-butterflies one subtraction per
// pair of product sums.
#define FFT_LANES_BIASED 1
template <int kFrac = 20>
static FFT_LANES_INLINE LaneVec floor_sum_biased(LaneVec a, double b, LaneVec c, double d) {
#if defined(FFT_LANES_FMA)
  return fma_exact(a, b, fma_exact(c, d, (LaneVec){} + nudge<kFrac>())) + kMagic;
#else
  return (a * b + c * d + nudge<kFrac>()) + kMagic;
#endif
}
#endif

// floor(a * k) for a scaled constant k (a * k a multiple of 2^-kFrac below
// 2^(52 - kFrac) - 1).
template <int kFrac = 20>
static FFT_LANES_INLINE LaneVec floor_product(LaneVec a, double k) {
#if defined(FFT_LANES_FMA) && !defined(__aarch64__)
  return round_magic(fma_exact(a, k, (LaneVec){} + nudge<kFrac>()));
#else
  return floor_exact<kFrac>(a * k);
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
  static FFT_LANES_INLINE LaneVec sum(LaneVec a, double b, LaneVec c, double d) {
    return floor_sum(a, b, c, d);
  }
  static FFT_LANES_INLINE LaneVec diff(LaneVec a, double b, LaneVec c, double d) {
    return floor_sum(a, b, c, -d);
  }
  static FFT_LANES_INLINE LaneVec mul(LaneVec a, double k) { return floor_product(a, k); }
#if defined(FFT_LANES_BIASED)
  // The biased product sums of fft/split_radix.h (BiasedSums).
  static FFT_LANES_INLINE LaneVec sum_biased(LaneVec a, double b, LaneVec c, double d) {
    return floor_sum_biased(a, b, c, d);
  }
  static FFT_LANES_INLINE LaneVec diff_biased(LaneVec a, double b, LaneVec c, double d) {
    return floor_sum_biased(a, b, c, -d);
  }
  static FFT_LANES_INLINE LaneVec reflect(LaneVec y) { return 2.0 * kMagic - y; }
#endif
};

// The same for the Q15 second transform, with the twiddles scaled by 2^-15
// (exact): a product sum divided by 2^15 is a multiple of 2^-15, so the floor
// is exact below 2^37 - 1, and the narrow form holds for a block whose
// quarters stay below kLaneBoundQ15 = 5 * 2^34: |(a, c)| |(b, d)| / 2^15 <=
// sqrt(2) kLaneBoundQ15 < 2^37 - 1 (b^2 + d^2 <= 2^30), and every product
// (below 2^37 * 2^15 = 2^52 before the scaling) is exact.
constexpr double kLaneBoundQ15 = 5.0 * 17179869184.0;  // 5 * 2^34
struct LaneQ15 {
  using Factor = double;
  using Twiddle = TwiddleD;
  static double sqrt_half() { return kSqrtHalfQ15 / 32768.0; }
  static FFT_LANES_INLINE LaneVec sum(LaneVec a, double b, LaneVec c, double d) {
    return floor_sum<15>(a, b, c, d);
  }
  static FFT_LANES_INLINE LaneVec diff(LaneVec a, double b, LaneVec c, double d) {
    return floor_sum<15>(a, b, c, -d);
  }
  static FFT_LANES_INLINE LaneVec mul(LaneVec a, double k) { return floor_product<15>(a, k); }
#if defined(FFT_LANES_BIASED)
  static FFT_LANES_INLINE LaneVec sum_biased(LaneVec a, double b, LaneVec c, double d) {
    return floor_sum_biased<15>(a, b, c, d);
  }
  static FFT_LANES_INLINE LaneVec diff_biased(LaneVec a, double b, LaneVec c, double d) {
    return floor_sum_biased<15>(a, b, c, -d);
  }
  static FFT_LANES_INLINE LaneVec reflect(LaneVec y) { return 2.0 * kMagic - y; }
#endif
};

static inline const TwiddleD* const* q15_twiddles() {
  static const TwiddleD* const* const table = [] {
    static TwiddleD t[kRfftTwiddleQ15Count];
    static const TwiddleD* start[kQ15Log2 + 1];
    const double s = 1.0 / 32768.0;
    for (int i = 0; i < kRfftTwiddleQ15Count; ++i)
      t[i] = {rfft_twiddle_q15[i][0] * s, rfft_twiddle_q15[i][1] * s, rfft_twiddle_q15[i][2] * s,
              rfft_twiddle_q15[i][3] * s};
    stage_starts<TwiddleD>(t, kQ15Log2, start);
    return start;
  }();
  return table;
}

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

// The wide form, for frames beyond the bound: every value v (an integer,
// |v| < 2^47) is split as v = h 2^s + l with h = floor(v / 2^s) and
// 0 <= l < 2^s, for the policy's scale 2^s (s = 20 or 15). Then
//   floor((a b + c d) / 2^s) = (h_a b + h_c d) + floor((l_a b + l_c d) / 2^s)
// exactly, since (h_a b + h_c d) 2^s is a multiple of 2^s. Each part stays
// within 53 bits:
//  - h = floor(v 2^-s): v 2^-s is exact (a power of two) and below 2^32 in
//    magnitude, so floor_exact forms it; l = v - h 2^s is exact (below 2^s);
//  - h_a b + h_c d: integers, |h| < 2^(47 - s) and |b|, |d| <= 2^s, below 2^48;
//  - (l_a b + l_c d) / 2^s with the twiddles scaled by 2^-s: a multiple of
//    2^-s below 2 * 2^s <= 2^21, the floor_sum of the narrow form.
// The sum of the two parts is an integer below 2^49: exact. The policy is
// exact whenever every value of the transform stays below 2^47, which the
// callers ensure from the frame's sum of |x| (kWideQ20Bound, kWideQ15Bound:
// every value is a linear form of the inputs with coefficients of magnitude
// at most 1, moved by the rounding by at most a relative 2^-16 and an
// absolute 2^14; the proof of rfft_fix's 64-bit form).
struct WideFactor {
  double v;       // the integer twiddle factor
  double scaled;  // the same times 2^-s
};
struct TwiddleW {
  WideFactor cc1, ss1, cc3, ss3;
};

template <int kShift>
struct LaneWide {
  using Factor = WideFactor;
  using Twiddle = TwiddleW;
  static constexpr double kDown = 1.0 / (1 << kShift);
  static constexpr double kUp = 1 << kShift;
  static WideFactor sqrt_half() {
    const double k = kShift == 20 ? kSqrtHalfQ20 : kSqrtHalfQ15;
    return {k, k * kDown};
  }
  static FFT_LANES_INLINE LaneVec high(LaneVec a) {
#if defined(FFT_LANES_FMA) && !defined(__aarch64__)
    // a 2^-s + kNudge: a multiple of 2^-21 below 2^32, exact.
    return round_magic(fma_exact(a, kDown, (LaneVec){} + kNudge));
#else
    return floor_exact(a * kDown);
#endif
  }
  static FFT_LANES_INLINE LaneVec sum(LaneVec a, WideFactor b, LaneVec c, WideFactor d) {
    const LaneVec ha = high(a), hc = high(c);
    const LaneVec la = a - ha * kUp, lc = c - hc * kUp;
    return (ha * b.v + hc * d.v) + floor_sum(la, b.scaled, lc, d.scaled);
  }
  static FFT_LANES_INLINE LaneVec diff(LaneVec a, WideFactor b, LaneVec c, WideFactor d) {
    return sum(a, b, c, WideFactor{-d.v, -d.scaled});
  }
  static FFT_LANES_INLINE LaneVec mul(LaneVec a, WideFactor k) {
    const LaneVec ha = high(a);
    return ha * k.v + floor_product(a - ha * kUp, k.scaled);
  }
};

// The wide blocks' j-butterflies, butterfly by butterfly (fft/split_radix.h,
// ChoosesPerButterfly): a block too loud for the narrow form as a whole
// (BlockFits) mostly holds few loud values (a tone's bins, a loud frame's
// lowest ones) among many small ones. A butterfly takes the narrow product
// sums when its four operands lie below the policy's narrow bound in every
// lane (kLaneBound for Q20, kLaneBoundQ15 for Q15): each of its product sums
// then has both operands below the bound, so |a b + c d| / 2^s <= |(a, c)|
// |(b, d)| / 2^s < sqrt(2) bound, within floor_exact's limit, with every
// product exact: BlockFits' argument for one butterfly. Otherwise, and for
// every other product (the sqrt(1/2) ones), the wide form. Both give the
// exact floors, so the values are those of either; with g_wide_lanes every
// butterfly is wide.
template <int kShift>
struct LaneAdaptive : LaneWide<kShift> {
  using Narrow = typename std::conditional<kShift == 20, LaneQ20, LaneQ15>::type;
  static constexpr double kBound = kShift == 20 ? kLaneBound : kLaneBoundQ15;
  static FFT_LANES_INLINE bool small(LaneVec a, LaneVec b, LaneVec c, LaneVec d) {
    LaneMask big = (magnitude(a) >= kBound) | (magnitude(b) >= kBound);
    big |= (magnitude(c) >= kBound) | (magnitude(d) >= kBound);
    // Every lane's flag into lane 0.
#if FFT_LANES_K == 4
    big |= __builtin_shufflevector(big, big, 2, 3, 0, 1);
    big |= __builtin_shufflevector(big, big, 1, 0, 3, 2);
#else
    big |= __builtin_shufflevector(big, big, 1, 0);
#endif
    return big[0] == 0 && !g_wide_lanes;
  }
};

// The stage starts of a wide table made from a Q-s table of `count` entries
// (rfft_twiddle or rfft_twiddle_q15) for stages up to 2^max_log2.
template <int kShift>
static inline void wide_stages(const int32_t (*q)[4], int count, int max_log2, TwiddleW* t,
                               const TwiddleW** start) {
  const double s = 1.0 / (1 << kShift);
  for (int i = 0; i < count; ++i) {
    WideFactor f[4];
    for (int c = 0; c < 4; ++c) f[c] = {static_cast<double>(q[i][c]), q[i][c] * s};
    t[i] = {f[0], f[1], f[2], f[3]};
  }
  stage_starts<TwiddleW>(t, max_log2, start);
}

static inline const TwiddleW* const* wide_twiddles_q20() {
  static const TwiddleW* const* const table = [] {
    static TwiddleW t[kRfftTwiddleCount];
    static const TwiddleW* start[kRfftMaxLog2 + 1];
    wide_stages<20>(rfft_twiddle, kRfftTwiddleCount, kRfftMaxLog2, t, start);
    return start;
  }();
  return table;
}

static inline const TwiddleW* const* wide_twiddles_q15() {
  static const TwiddleW* const* const table = [] {
    static TwiddleW t[kRfftTwiddleQ15Count];
    static const TwiddleW* start[kQ15Log2 + 1];
    wide_stages<15>(rfft_twiddle_q15, kRfftTwiddleQ15Count, kQ15Log2, t, start);
    return start;
  }();
  return table;
}

// The frame sums of |x| below which the wide forms are taken. Q15: every
// value stays below 2^46 + 2^14 < 2^47. Q20: every value below
// 2^40 (1 + 2^-16) + 2^14 < 2^47, and the outputs after the final scaling by
// 1/1024 below 2^31, within the 32-bit results.
constexpr double kWideQ20Bound = 1099511627776.0;   // 2^40
constexpr double kWideQ15Bound = 70368744177664.0;  // 2^46

// Marks in use the lanes whose four sums of |x| by residue class modulo 4
// (sum[r]; at most 512 values below 2^31 each, so exact) lie below bound, or,
// when wide is given, whose whole sum of |x| lies below kWideQ20Bound, and
// clears the other lanes' values in work. Returns the number of lanes in use;
// *wide tells whether some lane in use needs the wide form (a class sum at or
// above bound).
static inline int mark_lanes(const LaneVec* sum, double bound, bool* use, LaneVec* work, int n,
                             bool* wide = nullptr) {
  LaneMask narrow = (LaneMask){} - 1;
  for (int r = 0; r < 4; ++r) narrow &= sum[r] < bound;
  LaneMask keep = narrow;
  if (wide != nullptr) keep = (sum[0] + sum[1]) + (sum[2] + sum[3]) < kWideQ20Bound;
  int used = 0;
  bool any_wide = false;
  for (int l = 0; l < kLanes; ++l) {
    use[l] = keep[l] != 0;
    used += use[l];
    any_wide = any_wide || (use[l] && narrow[l] == 0);
  }
  if (wide != nullptr) *wide = any_wide;
  if (used != 0 && used != kLanes)
    for (int i = 0; i < n; ++i) work[i] = (LaneVec)((LaneMask)work[i] & keep);
  return used;
}

// The four sums of |x| by residue class modulo 4 of values already in
// bit-reversed order (each quarter of the array is one class), n >= 16: sums
// of integers, exact in any order, so each class runs four chains at once.
static inline void class_sums(const LaneVec* work, int n, LaneVec* sum) {
  for (int r = 0; r < 4; ++r) {
    LaneVec acc[4] = {};
    for (int i = r * n / 4; i < (r + 1) * n / 4; i += 4)
      for (int k = 0; k < 4; ++k) acc[k] += magnitude(work[i + k]);
    sum[r] = (acc[0] + acc[1]) + (acc[2] + acc[3]);
  }
}

// mark_lanes for values already in bit-reversed order.
static inline int mark_lanes(LaneVec* work, int n, double bound, bool* use, bool* wide) {
  LaneVec sum[4] = {};
  if (n >= 16) {
    class_sums(work, n, sum);
  } else {
    for (int r = 0; r < 4; ++r)
      for (int i = r * n / 4; i < (r + 1) * n / 4; ++i) sum[r] += magnitude(work[i]);
  }
  return mark_lanes(sum, bound, use, work, n, wide);
}

// Where the mixed form may take the narrow butterflies. The narrow form is
// exact for a block whose two quarters (every operand of its products) stay
// below the policy's bound in magnitude (kLaneBound for Q20: a product sum
// divided by 2^20 is then at most |(a, c)| |(b, d)| / 2^20 <= sqrt(2)
// kLaneBound < 2^32 - 1 (b^2 + d^2 <= 2^40), and so is (C +- D) k / 2^20 <=
// 2 * 0.7072 kLaneBound, within floor_exact's limit, with every product exact;
// kLaneBoundQ15 for Q15, see LaneQ15). The quarters' values are bounded before
// the transform: a quarter block is an aligned run of slots of the
// bit-reversed array, and each of its values is a linear form of the inputs
// in those slots with coefficients of magnitude at most 1, moved by the
// rounding by at most a relative rel and an absolute 2^14 (Q20: rel = 2^-16,
// the bound argument at the top of this file; Q15: none, the coefficients of
// the rounded twiddles themselves stay at most 1, which the tests check on
// every input position, and the floors add below 2^14). level[k][b] holds the
// sum of |x| of the inputs in slots [b 2^k, (b + 1) 2^k) (exact: below 2^47),
// so each quarter's bound is one load. A block that fails the bound but has
// at least 64 values in its quarters looks at the values themselves (a pass
// over them, small beside the block's butterflies), which for noise-like
// frames lie far below the sums.
struct BlockFits {
  const LaneVec* const* level;
  double grow;   // 1 + rel
  double bound;  // kLaneBound (Q20) or kLaneBoundQ15
  FFT_LANES_INLINE bool operator()(int first, int count, const LaneVec* x) const {
    const int q = count / 2, k = __builtin_ctz(static_cast<unsigned>(q));
    const LaneVec* const sums = level[k] + first / q;
    const LaneMask ok = (sums[0] * grow + 16384.0 < bound) & (sums[1] * grow + 16384.0 < bound);
    if (g_wide_lanes) return false;
    bool all = true;
    for (int l = 0; l < kLanes; ++l) all = all && ok[l] != 0;
    if (all) return true;
    return count >= 64 && all_below(x, count, bound);
  }
};

// The levels k .. m - 2 of block sums from level k - 1 (prev, 2^(m - k + 1)
// runs): each run's sum is that of its two halves. Written from next on.
static inline void sum_levels(const LaneVec* prev, int k, int m, LaneVec* next,
                              const LaneVec** level) {
  for (int count = 1 << (m - k); k <= m - 2; ++k, count /= 2) {
    level[k] = next;
    for (int i = 0; i < count; ++i) next[i] = prev[2 * i] + prev[2 * i + 1];
    prev = next;
    next += count;
  }
}

// The sums of BlockFits for aligned runs of 2^k slots, k = 1 .. m - 2, in area
// (fewer than n vectors; level[k] points at each level); returns the largest
// |x|. The sums are independent of each other, so the passes run at the
// vectors' throughput.
static inline double block_sums(const LaneVec* work, int m, LaneVec* area, const LaneVec** level) {
  const int n = 1 << m;
  LaneMask top = {};
  LaneVec* next = area;
  level[1] = next;
  for (int i = 0; i < n / 2; ++i) {
    const LaneVec a = magnitude(work[2 * i]), b = magnitude(work[2 * i + 1]);
    next[i] = a + b;
    // Non-negative doubles order as their bit patterns do.
    const LaneMask ia = (LaneMask)a, ib = (LaneMask)b;
    const LaneMask pick_b = ib > ia;
    const LaneMask hi = (ib & pick_b) | (ia & ~pick_b);
    const LaneMask up = hi > top;
    top = (hi & up) | (top & ~up);
  }
  sum_levels(next, 2, m, next + n / 2, level);
  double mx = 0.0;
  for (int l = 0; l < kLanes; ++l) {
    const double v = ((LaneVec)top)[l];
    mx = v > mx ? v : mx;
  }
  return mx;
}

// block_sums' levels from lo up only (level[lo .. m - 2], lo >= 2), in one
// pass over the values and without the lower levels' stores: BlockFits reads
// level k only for blocks of 2^(k + 2) points and more, so this is all it
// needs wherever the blocks up to 2^(lo + 1) points take the narrow form
// throughout. Returns the largest |x| (four running maxima, so that no chain
// of maxima holds the pass up; the maximum of non-negative doubles, exact).
static inline double block_sums_from(const LaneVec* work, int m, int lo, LaneVec* area,
                                     const LaneVec** level) {
  const int n = 1 << m, run = 1 << lo;
  LaneVec top[4] = {};
  LaneVec* next = area;
  level[lo] = next;
  for (int b = 0; b < n / run; ++b) {
    LaneVec acc[4] = {};
    for (int i = b * run; i < (b + 1) * run; i += 4) {
      for (int u = 0; u < 4; ++u) {
        const LaneVec a = magnitude(work[i + u]);
        acc[u] += a;
        top[u] = a > top[u] ? a : top[u];
      }
    }
    next[b] = (acc[0] + acc[1]) + (acc[2] + acc[3]);
  }
  sum_levels(next, lo + 1, m, next + n / run, level);
  double mx = 0.0;
  for (int u = 0; u < 4; ++u)
    for (int l = 0; l < kLanes; ++l) mx = top[u][l] > mx ? top[u][l] : mx;
  return mx;
}

// The largest L (up to m) such that the blocks of 2^L points take the narrow
// form throughout (q20_lanes), for frames whose largest |x| is max_abs.
static inline int narrow_log2_for(double max_abs, int m) {
  int narrow_log2 = 2;
  while (narrow_log2 < m &&
         static_cast<double>(1 << (narrow_log2 - 1)) * max_abs * (1.0 + 1.0 / 65536.0) + 16384.0 <
             kLaneBound)
    ++narrow_log2;
  return narrow_log2;
}

// The Q20 transform of the lanes, in the narrow form where every lane fits
// the bound and in the mixed one otherwise (the same values). In the mixed
// form the blocks whose values are known to be small take the narrow form
// without a look: with max_abs the largest |x| of the frames, every value of
// a quarter block of a 2^L-point block is at most 2^(L-2) max_abs (1 + 2^-16)
// + 2^14, so the blocks up to the largest such L whose bound stays below
// kLaneBound are narrow throughout. pre: n vectors.
static inline void q20_lanes(LaneVec* work, int m, bool wide, LaneVec* pre) {
  if (!wide && !g_wide_lanes) return split_radix_any<LaneVec, LaneQ20>(work, m, stage_twiddles());
  const LaneVec* level[kRfftMaxLog2 + 1] = {};
  // Frames of 16-bit samples windowed to at most 2^25 (the spectrogram's)
  // have blocks of 256 points narrow throughout: their mixed blocks read the
  // sums of runs of 128 slots and more only.
  constexpr int kCoarse = 7;
  int narrow_log2 = 0;
  if (m - 2 >= kCoarse && !g_wide_lanes && !g_all_block_sums)
    narrow_log2 = narrow_log2_for(block_sums_from(work, m, kCoarse, pre, level), m);
  // Lower levels needed (or none formed): all of them.
  if (narrow_log2 - 1 < kCoarse) narrow_log2 = narrow_log2_for(block_sums(work, m, pre, level), m);
  if (g_wide_lanes) narrow_log2 = 1;
  split_radix_mixed_any<LaneVec, LaneQ20, LaneAdaptive<20>>(
      work, m, stage_twiddles(), wide_twiddles_q20(), narrow_log2,
      BlockFits{level, 1.0 + 1.0 / 65536.0, kLaneBound});
}

// ((v >> 9) + 1) >> 1 = floor((v + 512) / 1024), the transform's final
// scaling, exact for |v| < 2^41 (the lanes in use stay below 2^40 + 2^14).
static FFT_LANES_INLINE LaneVec final_scale(LaneVec v) {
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
// left as they are. work: n vectors, pre: n + 1; 2 <= m <= 11.
static inline void transform_lanes(int32_t* x, int m, bool reversed, double bound, bool* use,
                                   LaneVec* work, LaneVec* pre) {
  const int n = 1 << m;
  int used;
  bool wide = false;
  if (reversed) {
    // Each quarter of the bit-reversed array is one residue class modulo 4 of
    // the input: the sums of |x| come along with the conversion.
    LaneVec sum[4] = {};
    for (int r = 0; r < 4; ++r) {
      for (int i = r * n / 4; i < (r + 1) * n / 4; ++i) {
        LaneInt v;
        __builtin_memcpy(&v, x + i * kLanes, sizeof v);
        work[i] = to_lanes(v);
        sum[r] += magnitude(work[i]);
      }
    }
    used = mark_lanes(sum, bound, use, work, n, &wide);
  } else {
    const int shift = kRfftMaxLog2 - m;
    for (int i = 0; i < n; ++i) {
      LaneInt v;
      __builtin_memcpy(&v, x + (kBitReverse11.v[i] >> shift) * kLanes, sizeof v);
      work[i] = to_lanes(v);
    }
    used = mark_lanes(work, n, bound, use, &wide);
  }
  if (used == 0) return;
  q20_lanes(work, m, wide, pre);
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

// rfft_q15_reversed for kLanes frames: p holds them interleaved (slot i of
// lane l at p[i * kLanes + l], 64-bit). The lanes whose sum of |values| lies
// below kWideQ15Bound are transformed (the bound keeps every value below
// 2^46 + 2^14, within the wide form's 2^47; narrow butterflies where
// BlockFits allows them) and marked in use; their slots 0 ..
// outputs - 1 (all slots when the last stage is not pruned) receive the
// results, exact integers below 2^47 and so converted back exactly. The
// other lanes are left as they are. work: 1024 vectors, pre: 1025.
static inline void q15_lanes(int64_t* p, int outputs, bool* use, LaneVec* work, LaneVec* pre) {
  constexpr int n = kQ15Points;
  LaneVec sum = {};
  for (int i = 0; i < n; ++i) {
    LaneMask v;
    __builtin_memcpy(&v, p + i * kLanes, sizeof v);
    work[i] = __builtin_convertvector(v, LaneVec);
    sum += magnitude(work[i]);
  }
  const LaneMask keep = sum < kWideQ15Bound;
  int used = 0;
  for (int l = 0; l < kLanes; ++l) {
    use[l] = keep[l] != 0;
    used += use[l];
  }
  if (used == 0) return;
  if (used != kLanes)
    for (int i = 0; i < n; ++i) work[i] = (LaneVec)((LaneMask)work[i] & keep);
  const LaneVec* level[kQ15Log2 + 1] = {};
  block_sums(work, kQ15Log2, pre, level);
  split_radix_mixed<LaneVec, LaneQ15, LaneAdaptive<15>, kQ15Log2>(
      work, q15_twiddles(), wide_twiddles_q15(), 2, BlockFits{level, 1.0, kLaneBoundQ15}, outputs);
  const int formed = outputs >= 0 && outputs <= n / 8 ? outputs : n;
  for (int i = 0; i < formed; ++i) {
    LaneMask out = __builtin_convertvector(work[i], LaneMask);
    if (used != kLanes) {
      LaneMask old;
      __builtin_memcpy(&old, p + i * kLanes, sizeof old);
      out = (out & keep) | (old & ~keep);
    }
    __builtin_memcpy(p + i * kLanes, &out, sizeof out);
  }
}

}  // namespace FFT_LANES_NS
}  // namespace sarnovi::fft
