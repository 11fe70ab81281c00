// Integer autocorrelation of one tracker frame through two 1024-point real
// transforms: rfft_fix (Q20 twiddles, final scaling by 1/1024)
// on the frame, then steps 1 to 3 of the same split-radix transform with Q15
// twiddles on its power spectrum.
//
// Ranges for 16-bit input (any sampling rate the tracker accepts, frame_len
// <= 512):
//  - The band-pass filter's impulse response has an L1 norm of 2.8072 (sum
//    of |h[n]| for the coefficients of humming/pitch.cpp). The tracker
//    filters one continuous stream per state (the energy pass, then the
//    analysis pass over the already filtered blocks, with the history
//    carried on), so the once-filtered values stay below 2.8072 * 32768 and
//    the twice-filtered ones below Y = 2.8072^2 * 32768 < 258300.
//  - A mean-removed sample is below 2 Y, so x = sample * 1024 is below
//    2^29 in magnitude: the float-to-int32 conversion is always in range.
//  - rfft_fix keeps its intermediates in 64 bits and saturates only final
//    values beyond 32 bits. Every value it forms is a linear form of the
//    inputs with coefficients of magnitude at most 1 (a partial DFT
//    component), so all stay below sum |x| <= 512 * 2^29 = 2^38, and the
//    scaled outputs below 2^28 + 1: no saturation, the exact result.
//  - P[k] = (X[k]^2 + X[1024-k]^2) >> 9 is below 2^57 before the shift.
//    P >= 0, and by Parseval sum_k P[k] <= (sum x^2) / 2^19 + 2^12
//    <= 512 * (1024 Y)^2 / 2^19 + 2^12 < 6.9e13 < 2^46 (the mean removal
//    only lowers sum x^2).
//  - In the second transform every value and every product sum divided by
//    2^15 is again a linear form of the P[i] with coefficients of magnitude
//    at most 1 (the test RfftQ15.SecondTransformCoefficientsAreBounded
//    checks this for all 1024 input positions), plus the truncations of the
//    shifts (below 1 each, fewer than 2^14 feeding any value). So every
//    value is below 2^46 + 2^14 and every product sum, the largest
//    intermediate, below 2^47 * 2^15 = 2^62: no 64-bit overflow.
#include <cstring>

#include "fft/fft.h"
#include "humming/humming.h"
#include "humming/pitch_internal.h"

namespace sarnovi::humming {

namespace {

// x[i * stride] = (int32)(samples[i] * 1024) for i < frame_len. Truncation
// toward zero; |samples[i] * 1024| < 2^29 (see above).
void fixed_frame(const float* samples, int32_t frame_len, int32_t* x, int stride) {
  for (int i = 0; i < frame_len; ++i) x[i * stride] = static_cast<int32_t>(samples[i] * 1024.0f);
}

// The power spectrum of the frame's first transform (rfft_fix output, value k
// at x[k * stride]), the sum of the two squares shifted (not each square),
// stored in the bit-reversed order the second transform starts from: slot
// rev(k) (at p[rev(k) * pstride]) receives P[k], which is where the pairwise
// swaps i <-> rev(i) would move it (rev is its own inverse).
void power_spectrum(const int32_t* x, int stride, int64_t* p, int pstride) {
  const auto at = [p, pstride](int k) -> int64_t& {
    return p[(sarnovi::fft::kBitReverse11.v[k] >> (kRfftMaxLog2 - kAcfLog2)) * pstride];
  };
  at(0) = (static_cast<int64_t>(x[0]) * x[0]) >> 9;
  for (int k = 1; k < kAcfPoints / 2; ++k) {
    const int64_t re = x[k * stride], im = x[(kAcfPoints - k) * stride];
    const int64_t pk = (re * re + im * im) >> 9;
    at(k) = pk;
    at(kAcfPoints - k) = pk;
  }
  const int64_t top = x[kAcfPoints / 2 * stride];
  at(kAcfPoints / 2) = (top * top) >> 9;
}

}  // namespace

void frame_acf(const float* samples, int32_t frame_len, int32_t max_lag, float* acf) {
  int32_t x[kAcfPoints];
  fixed_frame(samples, frame_len, x, 1);
  for (int i = frame_len; i < kAcfPoints; ++i) x[i] = 0;
  rfft_fix(x, kAcfPoints, kAcfLog2);
  int64_t p[kAcfPoints];
  power_spectrum(x, 1, p, 1);
  // Only the lags below max_lag are read.
  sarnovi::fft::rfft_q15_reversed(p, max_lag);
  for (int lag = 0; lag < max_lag; ++lag) acf[lag] = static_cast<float>(p[lag]);
  acf[max_lag] = 0.0f;
}

#if defined(SARNOVI_ACF_AVX2)
namespace avx2 {
// humming/acf_lanes_avx2.cpp: acf_lanes for four lanes, AVX2.
void acf(const float* const* samples, int32_t frame_len, int32_t max_lag, float* const* out,
         bool* use, AcfLaneWork* work);
}  // namespace avx2
#endif
namespace base {
// humming/acf_lanes.cpp: acf_lanes for two lanes.
void acf(const float* const* samples, int32_t frame_len, int32_t max_lag, float* const* out,
         bool* use, AcfLaneWork* work);
}  // namespace base

void frame_acf_lanes(const float* const* samples, int count, int32_t frame_len, int32_t max_lag,
                     float* const* acf, AcfLaneWork* work) {
  if (work == nullptr) {
    for (int l = 0; l < count; ++l) frame_acf(samples[l], frame_len, max_lag, acf[l]);
    return;
  }
  const int lanes = sarnovi::fft::lanes();
  for (int l0 = 0; l0 < count; l0 += lanes) {
    const int k = count - l0 < lanes ? count - l0 : lanes;
    const float* in[sarnovi::fft::kMaxLanes] = {};
    float* out[sarnovi::fft::kMaxLanes] = {};
    for (int l = 0; l < k; ++l) {
      in[l] = samples[l0 + l];
      out[l] = acf[l0 + l];
    }
    bool use[sarnovi::fft::kMaxLanes] = {};
#if defined(SARNOVI_ACF_AVX2)
    if (lanes == 4)
      avx2::acf(in, frame_len, max_lag, out, use, work);
    else
#endif
      base::acf(in, frame_len, max_lag, out, use, work);
    // The plain path for the frames beyond the lanes' bounds (none of the
    // tracker's, see the ranges above).
    for (int l = 0; l < k; ++l)
      if (!use[l]) frame_acf(in[l], frame_len, max_lag, out[l]);
  }
}

}  // namespace sarnovi::humming
