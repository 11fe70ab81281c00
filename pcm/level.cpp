// Level stages, in place on mono samples: DC offset removal and normalisation.
#include "pcm/level_rows.h"
#include "pcm/pcm.h"
#include "pcm/pcm_internal.h"

#define LEVEL_ROWS_NS baseline
#include "pcm/level_rows_impl.h"

namespace sarnovi::pcm {

#if defined(SARNOVI_LEVEL_AVX2)
namespace avx2 {
extern const LevelOps kLevelOps;  // level_avx2.cpp
}  // namespace avx2
#endif

bool g_level_baseline = false;
bool g_dc_offset_plain = false;

const LevelOps& level_ops() {
#if defined(SARNOVI_LEVEL_AVX2)
  // __builtin_cpu_init first: the check may run from a static constructor.
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  if (has && !g_level_baseline) return avx2::kLevelOps;
#endif
  return baseline::kLevelOps;
}

}  // namespace sarnovi::pcm

namespace {

// Offsets of this size or less (sample units) are left alone.
constexpr double kDcTolerance = 15.0;
// Seconds during which the running average settles and is not counted.
constexpr uint64_t kDcSettleSeconds = 3;
// A peak above this is not normalised.
constexpr int32_t kNormaliseLimit = 32766;

// The quick decision on the offset (dc_mean_estimate).
//
// RemoveDCOffset's measuring loop is a serial chain (each average needs the
// one before it: about 9 cycles a sample), and on ordinary audio the mean it
// measures lies far inside the tolerance, so the buffer is left as it is. The
// mean has a closed form without that chain. With a the loop's coefficient (a
// double, 0 < a <= 1) and r = 1 - a as a real number, the exact averages are
// A_i = a sum_{k <= i} r^(i-k) x_k. Summing A_(S+1) .. A_N (S the settling
// length, N the count, c = N - S counted averages) gives
//
//   M = (X + r (1 - r^c) H1 - r H2) / c,
//   X = sum_{S < k <= N} x_k, H1 = sum_{k <= S} r^(S-k) x_k,
//   H2 = sum_{S < k <= N} r^(N-k) x_k.
//
// X is an exact integer sum (in double lanes); H1 and H2 are decayed sums
// that split into kDcLanes independent Horner chains in r^kDcLanes
// (lane_sums), which the compiler vectorises. Where the approximation of M is at most kDcQuickLimit
// in magnitude, the loop's mean is at most 15.0 too and RemoveDCOffset
// returns without running the loop (the loop only reads the buffer).
//
// The bound, for rates up to kDcQuickMaxRate (so 1/a <= 2^20 (1 + 2^-52)) and
// every 32-bit count. u = 2^-53; gamma_k = k u / (1 - k u) <= 1.01 k u for
// every k below (at most 2^35). |x| <= 32768, and every A_i is a convex
// combination of 0 and the samples, so |A_i| <= 32768.
//
// The loop's mean against M. A step forms avg + (x - avg) a with three
// roundings; with |avg| <= 32769 (by induction, from what follows) they add at
// most 2.01 * 2^16 a u + 1.01 * 32769 u <= 2^18 u to the exact step of the
// computed average. The difference to A_i contracts by r a step, so every
// computed average is within 2^18 u / a (about 2^-15) of A_i. The sum of c
// averages (from 0.0, in order) is within gamma_(c-1) c 32769 of their exact
// sum, and the division rounds once: the mean is within
// 2^-15 + 1.01 * 2^32 u * 32769 + 1.01 * 32769 u < 0.016 of M.
//
// The approximation against M, with U = 1.01 * 32768 u:
// - lane_sums: the term of the sample j places before the end (j = qL + m,
//   m < L = kDcLanes) gets its weight from rho^q (rho = rd^L formed by L - 1
//   products), q Horner steps of two roundings each and one more, the lane
//   factor rd^m (m - 1 products), its product and the L - 1 sums over the
//   lanes, with rd = fl(1 - a) = r (1 + theta), |theta| <= u. That makes it
//   r^j x (1 + e_j), |e_j| <= gamma_(3j + 2L), so the sum is off by at most
//   U sum_j r^j (3j + 2L) <= U (3/a^2 + 2L/a), and for H2, which has c terms,
//   also by at most U (1.5 c^2 + 2L c).
// - r (1 - r^c) <= c a (Bernoulli) and <= 1, so H1's error moves the
//   approximation by at most U (3/a + 2L); H2's by U (2.13/a + 2L) at most:
//   over c, its two bounds are 1.5 c + 2L < 1.5/a + 2L where c a < 1, and
//   where c a >= 1 both 1.5 c + 2L and at most 3/(a^2 c) + 2L, the smaller
//   of which is at most sqrt(4.5)/a + 2L.
// - rd^c by binary powers is r^c (1 + gamma_(2c)), so 1 - r^c is off by at
//   most r^c gamma_(2c) + u (1 - r^c) (and products of u); with |H1| <= 32768/a
//   that is at most U (2/a + 1).
// - rd for r in both products: 2U. The six roundings at the end (two products
//   in the H1 term of magnitude <= 32768 c, one in the H2 term <= 32768 c, the
//   sum <= 2 * 32768 c, the difference <= 3 * 32768 c, and the quotient): 11U.
// In total U (7.13/a + 4L + 14) < 2^-14. Underflow (rd^c, a chain decaying
// into subnormals) adds at most 2^-1074 an operation, far less.
//
// So |approximation| <= 14 gives |mean| < 14 + 0.017 <= 15.0: the loop would
// leave the buffer as it is. Elsewhere the loop runs.
constexpr uint32_t kDcQuickMaxRate = uint32_t{1} << 20;
constexpr double kDcQuickLimit = 14.0;
constexpr int kDcLanes = 16;

// Two sums of the n samples x[begin], x[begin + 1], ...: the decayed one,
// sum_{k < n} rd^(n-1-k) x[begin + k], as kDcLanes interleaved Horner chains
// (lane l takes the samples n-1-k = q kDcLanes + (kDcLanes-1-l); the short
// block comes first), and the plain one, exact: every partial sum of at most
// 2^32 samples is an integer below 2^47 in magnitude. pw[m] = rd^m for
// m = 0 .. kDcLanes.
struct Sums {
  double decayed, plain;
};
Sums lane_sums(const unsigned char* buf, size_t begin, size_t n, const double (&pw)[kDcLanes + 1]) {
  const double rho = pw[kDcLanes];
  double g[kDcLanes] = {}, p[kDcLanes] = {};
  const size_t pad = (kDcLanes - n % kDcLanes) % kDcLanes;
  size_t k = 0;
  if (pad != 0) {
    for (size_t l = pad; l < kDcLanes; ++l)
      g[l] = p[l] = sarnovi::pcm::load16(buf, begin + l - pad);
    k = kDcLanes - pad;
  }
  for (; k < n; k += kDcLanes) {
    for (size_t l = 0; l < kDcLanes; ++l) {
      const double x = sarnovi::pcm::load16(buf, begin + k + l);
      g[l] = rho * g[l] + x;
      p[l] = p[l] + x;
    }
  }
  Sums s = {0.0, 0.0};
  for (size_t l = 0; l < kDcLanes; ++l) {
    s.decayed = s.decayed + pw[kDcLanes - 1 - l] * g[l];
    s.plain = s.plain + p[l];
  }
  return s;
}

}  // namespace

double sarnovi::pcm::dc_mean_estimate(const unsigned char* buf, uint32_t count, uint32_t rate) {
  const double a = 1000.0 / (1000.0 * static_cast<double>(rate));  // as RemoveDCOffset's
  const uint64_t settle = kDcSettleSeconds * rate;
  const double rd = 1.0 - a;
  double pw[kDcLanes + 1];
  pw[0] = 1.0;
  for (int m = 1; m <= kDcLanes; ++m) pw[m] = pw[m - 1] * rd;
  const uint64_t c = count - settle;
  const double h1 = lane_sums(buf, 0, settle, pw).decayed;
  const Sums counted = lane_sums(buf, settle, c, pw);
  const double h2 = counted.decayed, x = counted.plain;
  double rc = 1.0, b = rd;  // rd^c
  for (uint64_t e = c; e != 0; e >>= 1) {
    if (e & 1) rc = rc * b;
    b = b * b;
  }
  return (x + rd * (1.0 - rc) * h1 - rd * h2) / static_cast<double>(c);
}

int RemoveDCOffset(unsigned char* buf, uint32_t count, uint32_t rate, short /*width*/,
                   short /*channels*/) {
  // Rate 0 would make the average's coefficient infinite.
  if (count == 0 || rate == 0) return 0;
  // One-pole running average with a time constant of one second.
  const double a = 1000.0 / (1000.0 * static_cast<double>(rate));
  const uint64_t settle = kDcSettleSeconds * rate;
  if (!sarnovi::pcm::g_dc_offset_plain) {
    // Three seconds or less: nothing is measured (below).
    if (count <= settle) return 0;
    if (rate <= kDcQuickMaxRate &&
        std::fabs(sarnovi::pcm::dc_mean_estimate(buf, count, rate)) <= kDcQuickLimit)
      return 0;
  }
  double avg = 0.0, acc = 0.0, mx = 0.0, mn = 0.0;
  uint64_t c = 0;
  for (uint64_t i = 1; i <= count; ++i) {
    const double x = sarnovi::pcm::load16(buf, i - 1);
    avg = avg + (x - avg) * a;
    if (i > settle) {
      acc = acc + avg;
      c = c + 1;
    }
    if (x > mx) mx = x;
    if (x < mn) mn = x;
  }
  // Three seconds or less: no offset is measured (acc / c is not a number).
  if (c == 0) return 0;
  const double mean = acc / static_cast<double>(c);
  if (!(std::fabs(mean) > kDcTolerance)) return 0;

  // Scale so that the corrected peak lands on the 16-bit bound it would cross.
  double s = 0.0;
  if (mx - mean > 32767.0) {
    s = mx > 0.0 ? (32767.0 + mean) / mx : 0.0;  // mx = 0 gives -inf: counts as 0
  } else if (mn - mean < -32768.0) {
    s = (mean - 32768.0) / mn;
  }
  if (!(s > 0.0)) s = 0.0;
  // |v| <= 32768 s + |mean| with s < 1 and |mean| <= 32768: round_to_sample's bound.
  if (s > 0.0)
    sarnovi::pcm::level_ops().scale_shift(buf, count, s, mean);
  else
    sarnovi::pcm::level_ops().shift(buf, count, mean);
  return 0;
}

int Normalize(unsigned char* buf, uint32_t count, uint32_t /*rate*/, short /*width*/,
              short /*channels*/) {
  const sarnovi::pcm::LevelOps& ops = sarnovi::pcm::level_ops();
  const int32_t peak = ops.peak_magnitude(buf, count);
  // Already at full scale, or all zero (nothing to raise).
  if (peak > kNormaliseLimit || peak == 0) return 0;
  const double g = 32767.0 / static_cast<double>(peak);
  // |x g| <= 32768 * 32767: round_to_sample's bound.
  ops.scale(buf, count, g);
  return 0;
}
