// The tracker's autocorrelation of several frames in vector lanes, fused with
// the transforms of fft/lanes.h so that the values stay in the lanes' doubles
// from the frame's samples to the autocorrelation: the fixed-point frame, the
// first transform, the power spectrum, the second transform, with the values
// of frame_acf. Included by humming/acf_lanes.cpp (two lanes) and, on x86-64,
// by humming/acf_lanes_avx2.cpp (four lanes, AVX2 and FMA) with FFT_LANES_NS
// and FFT_LANES_K set, as fft/lanes.h is.
#include <cstdint>

#include "fft/lanes.h"
#include "humming/pitch_internal.h"

namespace sarnovi::humming {
namespace FFT_LANES_NS {

using sarnovi::fft::kBitReverse11;
using sarnovi::fft::FFT_LANES_NS::block_sums;
using sarnovi::fft::FFT_LANES_NS::BlockFits;
using sarnovi::fft::FFT_LANES_NS::final_scale;
using sarnovi::fft::FFT_LANES_NS::floor_exact;
using sarnovi::fft::FFT_LANES_NS::kLaneBound;
using sarnovi::fft::FFT_LANES_NS::kLaneBoundQ15;
using sarnovi::fft::FFT_LANES_NS::kWideQ15Bound;
using sarnovi::fft::FFT_LANES_NS::LaneAdaptive;
using sarnovi::fft::FFT_LANES_NS::LaneMask;
using sarnovi::fft::FFT_LANES_NS::LaneQ15;
using sarnovi::fft::FFT_LANES_NS::LaneQ20;
using sarnovi::fft::FFT_LANES_NS::LaneVec;
using sarnovi::fft::FFT_LANES_NS::mark_lanes;
using sarnovi::fft::FFT_LANES_NS::q15_twiddles;
using sarnovi::fft::FFT_LANES_NS::q20_lanes;
using sarnovi::fft::FFT_LANES_NS::stage_twiddles;
using sarnovi::fft::FFT_LANES_NS::wide_twiddles_q15;
constexpr int kLanes = sarnovi::fft::FFT_LANES_NS::kLanes;

// Slot of position k in the transforms' bit-reversed order, and of position
// k < 256 among the slots 4b (rev10(k) = 4 rev8(k)).
static inline int rev10(int k) { return kBitReverse11.v[k] >> (kRfftMaxLog2 - kAcfLog2); }
static inline int rev8(int k) { return kBitReverse11.v[k] >> (kRfftMaxLog2 - kAcfLog2 + 2); }

#if defined(FFT_LANES_FMA)
using sarnovi::fft::FFT_LANES_NS::floor_product;
using sarnovi::fft::FFT_LANES_NS::fma_exact;
// a * b + c for every lane, rounded once (here always exact).
static FFT_LANES_INLINE LaneVec fma_lanes(LaneVec a, LaneVec b, LaneVec c) {
  LaneVec r;
  for (int l = 0; l < kLanes; ++l) r[l] = __builtin_fma(a[l], b[l], c[l]);
  return r;
}
#endif

// P = floor((re^2 + im^2) / 2^9) exactly, for integers |re|, |im| < 2^30:
// with v = h 2^14 + l (h = floor(v / 2^14), 0 <= l < 2^14),
// re^2 + im^2 = A 2^28 + B 2^15 + C for A = h_r^2 + h_i^2 (below 2^33),
// B = h_r l_r + h_i l_i (below 2^31 in magnitude) and C = l_r^2 + l_i^2
// (below 2^29), so the floor is A 2^19 + B 2^6 + floor(C / 2^9): integers
// below 2^53 and one floor of a multiple of 2^-9 below 2^20.
static inline LaneVec power_bin(LaneVec re, LaneVec im) {
  const double down = 1.0 / 16384.0, up = 16384.0;
#if defined(FFT_LANES_FMA)
  // The same integers with fused steps: h as floor_product forms floors, l
  // = v - 2^14 h, and the product sums a * b + c with a * b and the sum
  // integers below 2^53, so no step rounds.
  const LaneVec hr = floor_product<14>(re, down), hi = floor_product<14>(im, down);
  const LaneVec lr = fma_exact(hr, -up, re), li = fma_exact(hi, -up, im);
  const LaneVec a = fma_lanes(hr, hr, hi * hi), b = fma_lanes(hr, lr, hi * li);
  const LaneVec c = fma_lanes(lr, lr, li * li);
  return fma_exact(a, 524288.0, b * 64.0) + floor_product<9>(c, 1.0 / 512.0);
#else
  const LaneVec hr = floor_exact(re * down), hi = floor_exact(im * down);
  const LaneVec lr = re - hr * up, li = im - hi * up;
  const LaneVec a = hr * hr + hi * hi, b = hr * lr + hi * li, c = lr * lr + li * li;
  return (a * 524288.0 + b * 64.0) + floor_exact(c * (1.0 / 512.0));
#endif
}

// The fixed-point frames x = (int32)(sample * 1024) (truncation, as
// frame_acf; every tracker sample gives |x| < 2^29, see pitch_acf.cpp) as
// LaneVecs, value i of the lanes at dst[slot(i)] for i < frame_len: lane by
// lane into rows first (a loop over contiguous samples), then interleaved.
// A null frame gives zeros.
template <typename Slot>
static inline void fixed_lanes(const float* const* samples, int32_t frame_len,
                               double (*rows)[kAcfPoints / 2], LaneVec* dst, Slot slot) {
  for (int l = 0; l < kLanes; ++l) {
    double* const row = rows[l];
    const float* const s = samples[l];
    if (s == nullptr) {
      for (int i = 0; i < frame_len; ++i) row[i] = 0.0;
    } else {
      for (int i = 0; i < frame_len; ++i) row[i] = static_cast<int32_t>(s[i] * 1024.0f);
    }
  }
  for (int i = 0; i < frame_len; ++i) {
    LaneVec v;
    for (int l = 0; l < kLanes; ++l) v[l] = rows[l][i];
    dst[slot(i)] = v;
  }
}

// frame_acf of kLanes frames: samples[l] (frame_len <= 512 mean-removed
// samples; null for a lane left empty) into acf[l] (acf[l][0 .. max_lag - 1]
// and acf[l][max_lag] = 0; null for an empty lane). The lanes whose frames
// fit the bounds below are marked in use; the caller takes frame_acf for the
// others. work: 3 * 1024 vectors; rows: one row per lane.
//  - x = (int32)(sample * 1024) (truncation, as frame_acf) below 2^29 in
//    magnitude for the tracker's samples; a lane is taken when its sum of
//    |x| lies below 2^39, so every value of the first transform stays below
//    2^39 + 2^14 and its scaled outputs below 2^30: power_bin's range.
//  - The power values are the exact P[k] of frame_acf, below 2^51; a lane
//    is taken when their sum lies below 2^46, the range of the second
//    transform's lanes (every tracker frame's does, see pitch_acf.cpp).
//  - A frame of at most 256 samples (the tracker's 240 at 8000 Hz) fills
//    only the slots 4b of the first transform's bit-reversed order (slot s
//    holds x[rev(s)], below 256 only for s = 0 mod 4). Those values are kept
//    apart (c[b] = x[rev(4b)]) and the narrow transform starts from them
//    (split_radix_block_sparse): no zero is stored or loaded, and the values
//    are those of the transform of the whole array.
//  - The power sums by class (the quarters of the second transform's
//    bit-reversed slots) bound the sums over every run of slots that
//    BlockFits looks at, so where they are small every block is narrow
//    without the block sums (below).
static void acf_lanes(const float* const* samples, int32_t frame_len, int32_t max_lag,
                      float* const* acf, bool* use, LaneVec* work, double (*rows)[kAcfPoints / 2]) {
  constexpr int n = kAcfPoints;
  LaneVec* const x = work;
  LaneVec* const p = work + n;
  LaneVec* const pre = work + 2 * n;
  // The sparse first transform's inputs, in the power spectrum's area (free
  // until the transform is done).
  LaneVec* const c = p;
  const bool sparse = frame_len <= n / 4;
  for (int l = 0; l < kLanes; ++l) use[l] = false;
  bool wide = false;
  bool first[kLanes];
  LaneVec sums[4];
  if (sparse) {
    fixed_lanes(samples, frame_len, rows, c, rev8);
    for (int i = frame_len; i < n / 4; ++i) c[rev8(i)] = LaneVec{};
    // Each quarter of the bit-reversed slots (a residue class modulo 4) is a
    // quarter of c: sums of integers, exact in any order.
    for (int r = 0; r < 4; ++r) {
      LaneVec a[4] = {};
      for (int i = r * n / 16; i < (r + 1) * n / 16; i += 4)
        for (int k = 0; k < 4; ++k) a[k] += sarnovi::fft::FFT_LANES_NS::magnitude(c[i + k]);
      sums[r] = (a[0] + a[1]) + (a[2] + a[3]);
    }
  } else {
    for (int i = 0; i < n; ++i) x[i] = LaneVec{};
    fixed_lanes(samples, frame_len, rows, x, rev10);
    sarnovi::fft::FFT_LANES_NS::class_sums(x, n, sums);
  }
  const LaneVec total = (sums[0] + sums[1]) + (sums[2] + sums[3]);
  if (mark_lanes(sums, kLaneBound, first, sparse ? c : x, sparse ? n / 4 : n, &wide) == 0) return;
  // The stricter bound of power_bin (mark_lanes keeps sums below 2^40).
  LaneMask keep = {};
  for (int l = 0; l < kLanes; ++l) keep[l] = first[l] && total[l] < 549755813888.0 ? -1 : 0;
  if (sparse && !wide && !sarnovi::fft::g_wide_lanes) {
    sarnovi::fft::split_radix_block_sparse<LaneVec, LaneQ20, n, kAcfLog2>(x, c, stage_twiddles());
  } else {
    if (sparse) {
      for (int i = 0; i < n; ++i) x[i] = LaneVec{};
      for (int b = 0; b < n / 4; ++b) x[4 * b] = c[b];
    }
    q20_lanes(x, kAcfLog2, wide, pre);
  }

  // The power spectrum from the scaled outputs in the bit-reversed order of
  // the second transform, mirrored, and its sums by residue class of the bin
  // modulo 4 (class[r] = sum of P[k], k = r mod 4, over all 1024 bins; the
  // mirror P[1024 - k] = P[k] falls in class -r): each quarter of the
  // bit-reversed slots is one class. (Sums of integers: each partial sum
  // below 2^46 is exact, and one that is not is certainly above the bounds
  // below, in any order.) The lanes not kept have zero outputs and so zero
  // power.
  const auto out = [x, keep](int i) { return (LaneVec)((LaneMask)final_scale(x[i]) & keep); };
  const LaneVec zero = {};
  const LaneVec p0 = power_bin(out(0), zero), pn = power_bin(out(n / 2), zero);
  p[rev10(0)] = p0;
  p[rev10(n / 2)] = pn;
  const auto bin = [p, &out](int k) {
    const LaneVec pk = power_bin(out(k), out(n - k));
    p[rev10(k)] = pk;
    p[rev10(n - k)] = pk;
    return pk;
  };
  // s[r]: the bins k = r mod 4, 0 < k < 512 (kept in registers).
  LaneVec s0 = {}, s1 = {}, s2 = {}, s3 = {};
  for (int k = 1; k + 3 < n / 2; k += 4) {
    s1 += bin(k);
    s2 += bin(k + 1);
    s3 += bin(k + 2);
    s0 += bin(k + 3);
  }
  s1 += bin(n / 2 - 3);
  s2 += bin(n / 2 - 2);
  s3 += bin(n / 2 - 1);
  const LaneVec class0 = (p0 + pn) + (s0 + s0), class2 = s2 + s2, class13 = s1 + s3;
  const LaneVec sum = (class0 + class2) + (class13 + class13);
  const LaneMask power_keep = keep & (sum < kWideQ15Bound);
  // Every quarter block of the second transform is an aligned run of at
  // most 256 slots, within one quarter of the array: its sum of |P| is at
  // most that quarter's class sum. So when every class sum + 2^14 lies below
  // kLaneBoundQ15 in every lane in use, BlockFits would pass every block:
  // the narrow butterflies are taken throughout without the block sums.
  bool any = false, dropped = false, narrow = !sarnovi::fft::g_wide_lanes;
  for (int l = 0; l < kLanes; ++l) {
    any = any || power_keep[l] != 0;
    dropped = dropped || power_keep[l] != keep[l];
    narrow = narrow && (power_keep[l] == 0 || (class0[l] + 16384.0 < kLaneBoundQ15 &&
                                               class2[l] + 16384.0 < kLaneBoundQ15 &&
                                               class13[l] + 16384.0 < kLaneBoundQ15));
  }
  if (!any) return;
  if (dropped)
    for (int i = 0; i < n; ++i) p[i] = (LaneVec)((LaneMask)p[i] & power_keep);

  if (narrow) {
    sarnovi::fft::split_radix<LaneVec, LaneQ15, kAcfLog2>(p, q15_twiddles(), max_lag);
  } else {
    // Blocks whose quarters are small by the largest value alone (every
    // value of a quarter of a 2^L-point block is at most 2^(L-2) max|P| +
    // 2^14, so BlockFits would pass them) are narrow throughout.
    const LaneVec* level[kAcfLog2 + 1] = {};
    const double max_abs = block_sums(p, kAcfLog2, pre, level);
    int narrow_log2 = 2;
    while (!sarnovi::fft::g_wide_lanes && narrow_log2 < kAcfLog2 &&
           static_cast<double>(1 << (narrow_log2 - 1)) * max_abs + 16384.0 < kLaneBoundQ15)
      ++narrow_log2;
    sarnovi::fft::split_radix_mixed<LaneVec, LaneQ15, LaneAdaptive<15>, kAcfLog2>(
        p, q15_twiddles(), wide_twiddles_q15(), narrow_log2, BlockFits{level, 1.0, kLaneBoundQ15},
        max_lag);
  }
  for (int l = 0; l < kLanes; ++l) {
    use[l] = power_keep[l] != 0 && acf[l] != nullptr;
    if (!use[l]) continue;
    // Exact integers below 2^47: rounded to float as the 64-bit value is.
    for (int lag = 0; lag < max_lag; ++lag) acf[l][lag] = static_cast<float>(p[lag][l]);
    acf[l][max_lag] = 0.0f;
  }
}

}  // namespace FFT_LANES_NS
}  // namespace sarnovi::humming
