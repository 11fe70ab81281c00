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
constexpr int kLanes = sarnovi::fft::FFT_LANES_NS::kLanes;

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
  typedef float LaneFloat __attribute__((vector_size(kLanes * sizeof(float))));
  constexpr int n = 1 << kRfftMaxLog2;
  // The windowed values, 8 samples of each frame at a time, transposed so
  // that each vector holds one sample of every frame and stored at its
  // bit-reversed place; |product| <= 2^25, so the truncation is exact. The
  // samples t + k + 512 q (q = 0 .. 3) go to the four neighbouring slots
  // rev(t + k) + rev(512 q), rev(512 q) = 0, 2, 1, 3, so each pass of the
  // loop fills whole cache lines of the work area (64 KB, more than the
  // first-level cache) rather than touching a line twice, 1024 samples
  // apart. The sums of |x| by residue class modulo 4 come along: sample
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
        const LaneVec v = __builtin_convertvector(col[k], LaneVec);
        work[slot[k] + kQuarterSlot[q]] = v;
        sum[k & 3] += magnitude(v);
      }
    }
  }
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

}  // namespace FFT_LANES_NS
}  // namespace sarnovi::landmark
