// The spectrogram's frame step in vector lanes, fused with the transform of
// fft/lanes.h so that the windowed values go straight into the lanes' doubles
// and the power comes straight from them: windowing, transform, power, with
// the values of the one-frame step (spec_power_frame). Included by
// landmark/spectrogram_lanes.cpp (two lanes) and, on x86-64, by
// landmark/spectrogram_lanes_avx2.cpp (four lanes, AVX2 and FMA) with
// FFT_LANES_NS and FFT_LANES_K set, as fft/lanes.h is: fft/lanes.h is the
// lanes' kernel for the per-ISA builds of the transform's callers, fft/fft.h
// its interface for everything else.
#include <cstddef>
#include <cstdint>

#include "fft/lanes.h"
#include "landmark/landmark.h"

namespace sarnovi::landmark {
namespace FFT_LANES_NS {

using sarnovi::fft::kBitReverse11;
using sarnovi::fft::FFT_LANES_NS::final_scale;
using sarnovi::fft::FFT_LANES_NS::LaneInt;
using sarnovi::fft::FFT_LANES_NS::LaneVec;
using sarnovi::fft::FFT_LANES_NS::magnitude;
using sarnovi::fft::FFT_LANES_NS::mark_lanes;
using sarnovi::fft::FFT_LANES_NS::q20_lanes;
using sarnovi::fft::FFT_LANES_NS::to_lanes;
constexpr int kLanes = sarnovi::fft::FFT_LANES_NS::kLanes;

// The transform and power step of power_lanes once the windowed values of
// its frames are in work, in bit-reversed order, with their sums of |x| by
// residue class modulo 4 in sum.
static void power_of_windowed(const LaneVec* sum, double bound, bool* use, float* const* rows,
                              size_t first, LaneVec* work) {
  typedef float LaneFloat __attribute__((vector_size(kLanes * sizeof(float))));
  constexpr int n = 1 << kRfftMaxLog2;
  bool wide = false;
  if (mark_lanes(sum, bound, use, work, n, &wide) == 0) return;
  q20_lanes(work, kRfftMaxLog2, wide, work + n);
  const LaneFloat v0 = __builtin_convertvector(final_scale(work[0]), LaneFloat);
  const LaneFloat p0 = v0 * v0;
  __builtin_memcpy(rows[0] + first, &p0, sizeof p0);
  for (int j = 1; j <= n / 2; ++j) {
    const LaneVec re = final_scale(work[j]), im = final_scale(work[n - j]);
    const LaneFloat p = __builtin_convertvector(re * re + im * im, LaneFloat);
    __builtin_memcpy(rows[j] + first, &p, sizeof p);
  }
}

// The spectrogram's step for kLanes frames of 2048 samples: frame l's
// windowed values (int32)(w1024[t] * (float)frames[l][t]), their transform
// and rows[j][first + l], the power of bin j (0 <= j <= 1024):
// (float)v[0] * (float)v[0] in single precision for j = 0, else
// v[j]^2 + v[2048 - j]^2 rounded once to float. Frames beyond the narrow
// bound take the wide form of the lanes (|x| <= 2^25 keeps every frame's sum
// of |x| below 2^36, far inside the wide bound, so every frame is taken). A
// transformed value of a spectrogram frame is below 2^26 (1 + 2^-15) in
// magnitude (|bin| <= sum |x| < 2048 * 2^25 before the scaling by 1/1024, and
// the Q20 rounding adds a relative 2^-16 and an absolute 2^14 at most), so
// re^2 + im^2 < 2^53: the double sums are the exact integers, and their
// conversion rounds as the 64-bit integer's would. Lanes not taken are marked
// unused and their power left for the caller. work: 2 * 2048 + 1 vectors.
static void power_lanes(const int16_t* const* frames, const float* w1024, double bound, bool* use,
                        float* const* rows, size_t first, LaneVec* work) {
  constexpr int n = 1 << kRfftMaxLog2;
  // The windowed values, 8 samples of each frame at a time, transposed so
  // that each vector holds one sample of every frame and stored at its
  // bit-reversed place; |product| <= 2^25, so the truncation is exact. The
  // samples t + k + 512 q (q = 0 .. 3) go to the four neighbouring slots
  // rev(t + k) + rev(512 q), rev(512 q) = 0, 2, 1, 3, so each pass of the
  // loop fills whole cache lines of the work area (64 KB, more than the
  // first-level cache) rather than touching a line twice, 1024 samples
  // apart; the four values of a slot run are gathered first and stored one
  // after the other (stored as they come, the pass's 32 stores would
  // alternate between eight runs far apart, about 5 % slower for the whole
  // spectrogram here). The sums of |x| by residue class modulo 4 come along: sample
  // t + k + 512 q has residue k % 4 (sums of integers below 2^53, exact in
  // any order).
  typedef int16_t Short8 __attribute__((vector_size(8 * sizeof(int16_t))));
  typedef int32_t Int8 __attribute__((vector_size(8 * sizeof(int32_t))));
  typedef float Float8 __attribute__((vector_size(8 * sizeof(float))));
  LaneVec sum[4] = {};
  constexpr int kQuarterSlot[4] = {0, 2, 1, 3};
  for (int t0 = 0; t0 < n / 4; t0 += 8) {
    int slot[8];
    for (int k = 0; k < 8; ++k) slot[k] = kBitReverse11.v[t0 + k];
    LaneVec buf[8][4];
    for (int q = 0; q < 4; ++q) {
      const int t = t0 + n / 4 * q;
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
        const LaneVec v = to_lanes(col[k]);
        buf[k][kQuarterSlot[q]] = v;
        sum[k & 3] += magnitude(v);
      }
    }
    for (int k = 0; k < 8; ++k)
      for (int i = 0; i < 4; ++i) work[slot[k] + i] = buf[k][i];
  }
  power_of_windowed(sum, bound, use, rows, first, work);
}

// The transposed samples of a run of whole groups of frames (power_transposed):
// tp[i * kLanes + l] = (float)pcm[i + l * kHop] for i < count, count a
// multiple of 8, so that entry i holds sample i of the run's first group's
// kLanes frames and entry i + g * kLanes * kHop the same for its group g
// (frames start kHop samples apart). Each sample becomes a float once here
// rather than once per frame that holds it (about 13 of them), and the
// windowing step then reads each frame sample as one lane of an entry. The
// values are the same: (float)x of the same integers.
static void transpose_samples(const int16_t* pcm, size_t count, float* tp) {
  typedef int16_t Short8 __attribute__((vector_size(8 * sizeof(int16_t))));
  typedef int32_t Int8 __attribute__((vector_size(8 * sizeof(int32_t))));
  typedef float Float8 __attribute__((vector_size(8 * sizeof(float))));
  for (size_t i = 0; i < count; i += 8) {
    Float8 r[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      Short8 s;
      __builtin_memcpy(&s, pcm + i + static_cast<size_t>(l) * kHop, sizeof s);
      r[l] = __builtin_convertvector(__builtin_convertvector(s, Int8), Float8);
    }
    Float8 out[kLanes];
#if FFT_LANES_K == 4
    // The 4 x 8 transpose: out[k] holds entries i + 2k and i + 2k + 1.
    const Float8 lo01 = __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const Float8 hi01 = __builtin_shufflevector(r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const Float8 lo23 = __builtin_shufflevector(r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const Float8 hi23 = __builtin_shufflevector(r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
    // Entries (i, i + 4), (i + 1, i + 5), (i + 2, i + 6), (i + 3, i + 7).
    const Float8 e04 = __builtin_shufflevector(lo01, lo23, 0, 1, 8, 9, 4, 5, 12, 13);
    const Float8 e15 = __builtin_shufflevector(lo01, lo23, 2, 3, 10, 11, 6, 7, 14, 15);
    const Float8 e26 = __builtin_shufflevector(hi01, hi23, 0, 1, 8, 9, 4, 5, 12, 13);
    const Float8 e37 = __builtin_shufflevector(hi01, hi23, 2, 3, 10, 11, 6, 7, 14, 15);
    out[0] = __builtin_shufflevector(e04, e15, 0, 1, 2, 3, 8, 9, 10, 11);
    out[1] = __builtin_shufflevector(e26, e37, 0, 1, 2, 3, 8, 9, 10, 11);
    out[2] = __builtin_shufflevector(e04, e15, 4, 5, 6, 7, 12, 13, 14, 15);
    out[3] = __builtin_shufflevector(e26, e37, 4, 5, 6, 7, 12, 13, 14, 15);
#elif FFT_LANES_K == 2
    // out[k] holds entries i + 4k .. i + 4k + 3.
    out[0] = __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 2, 10, 3, 11);
    out[1] = __builtin_shufflevector(r[0], r[1], 4, 12, 5, 13, 6, 14, 7, 15);
#else
#error "two or four lanes"
#endif
    for (int k = 0; k < kLanes; ++k)
      __builtin_memcpy(tp + i * kLanes + 8 * k, &out[k], sizeof out[k]);
  }
}

// The windowing step of power_lanes from transposed samples (transpose_samples,
// tp pointing at the group's first entry; wk[t * kLanes + l] = w1024[t]), then
// its transform and power step: the same values, since each lane's windowed
// value is the same single-precision product w1024[t] * (float)x truncated to
// 32 bits, at the same slot. Two entries (t, t + 1) make one vector of
// 2 kLanes floats; samples t + 512 q (q = 0 .. 3) again fill neighbouring
// slots, gathered and stored run by run, and t runs in steps of 4 so that
// each residue class modulo 4 keeps its own sum. As power_lanes, it leaves
// the lanes beyond the bound unused. Against power_lanes this saves each
// frame's conversions and transpose (the samples' are shared by the about 13
// frames that hold each one): about 2 % of the spectrogram here.
static void power_transposed(const float* tp, const float* wk, const float* w1024, double bound,
                             bool* use, float* const* rows, size_t first, LaneVec* work) {
  constexpr int n = 1 << kRfftMaxLog2;
  typedef float PairF __attribute__((vector_size(2 * kLanes * sizeof(float))));
  typedef int32_t PairI __attribute__((vector_size(2 * kLanes * sizeof(int32_t))));
  constexpr int kQuarterSlot[4] = {0, 2, 1, 3};
  LaneVec sum[4] = {}, sum2[4] = {};
  for (int t0 = 0; t0 < n / 4; t0 += 4) {
    // rev(t0 + k) = rev(t0) + rev(k) for t0 a multiple of 4.
    const int base = kBitReverse11.v[t0];
    const int slot[4] = {base, base + 1024, base + 512, base + 1536};
    for (int h = 0; h < 2; ++h) {
      LaneVec d[2][4];
      for (int q = 0; q < 4; ++q) {
        const int t = t0 + n / 4 * q;
        PairF x;
        __builtin_memcpy(&x, tp + static_cast<size_t>(t + 2 * h) * kLanes, sizeof x);
#if FFT_LANES_K == 4 && defined(__AVX__)
        // The two window values broadcast from w1024 (8 KB, which stays in
        // the first-level cache, where wk would not).
        (void)wk;
        const PairF w =
            (PairF)_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(w1024 + t + 2 * h)),
                                        _mm_broadcast_ss(w1024 + t + 2 * h + 1), 1);
#else
        (void)w1024;
        PairF w;
        __builtin_memcpy(&w, wk + static_cast<size_t>(t + 2 * h) * kLanes, sizeof w);
#endif
        const PairI v = __builtin_convertvector(w * x, PairI);
#if FFT_LANES_K == 4
        const LaneInt v0 = __builtin_shufflevector(v, v, 0, 1, 2, 3);
        const LaneInt v1 = __builtin_shufflevector(v, v, 4, 5, 6, 7);
#else
        const LaneInt v0 = __builtin_shufflevector(v, v, 0, 1);
        const LaneInt v1 = __builtin_shufflevector(v, v, 2, 3);
#endif
        d[0][kQuarterSlot[q]] = to_lanes(v0);
        d[1][kQuarterSlot[q]] = to_lanes(v1);
        // Sample t + 2h + e has residue 2h + e modulo 4; two sums per class
        // (by the parity of q) keep the chains short. Integer sums below
        // 2^53: exact in any order.
        LaneVec* s = (q & 1) ? sum2 : sum;
        s[2 * h] += magnitude(d[0][kQuarterSlot[q]]);
        s[2 * h + 1] += magnitude(d[1][kQuarterSlot[q]]);
      }
      for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 4; ++i) work[slot[2 * h + e] + i] = d[e][i];
    }
  }
  for (int r = 0; r < 4; ++r) sum[r] += sum2[r];
  power_of_windowed(sum, bound, use, rows, first, work);
}

}  // namespace FFT_LANES_NS
}  // namespace sarnovi::landmark
