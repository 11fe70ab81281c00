// rfft_fix_lanes: frames that fit the exactness bound of the vector lanes go
// through fft_lanes_impl.h (two lanes everywhere, four with AVX2 where the
// CPU has it); the others through rfft_fix, with the same results.
#include <new>

#include "landmark/landmark.h"
#include "landmark/landmark_internal.h"

#define FFT_LANES_NS base
#define FFT_LANES_K 2
#include "landmark/fft_lanes_impl.h"

namespace landmark_internal {

#if defined(SARNOVI_FFT_AVX2)
namespace avx2 {
// fft_lanes_avx2.cpp: transform_lanes for four lanes, compiled for AVX2.
void run(int32_t* x, int m, double bound, bool* use, void* work);
void power(const int16_t* const* frames, const float* w1024, double bound, bool* use, float* out,
           void* work);
}  // namespace avx2
#endif

namespace {

constexpr int64_t kLaneBound = int64_t{5} << 29;

bool use_avx2() {
#if defined(SARNOVI_FFT_AVX2)
  // __builtin_cpu_init first: the check may run from a static constructor.
  static const bool has =
      (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
  return has && !g_fft_two_lanes;
#else
  return false;
#endif
}

}  // namespace

bool g_fft_two_lanes = false;

struct FftLaneWork {
  alignas(32) double v[kFftMaxLanes << kRfftMaxLog2];
};

FftLaneWork* fft_lane_work_create() { return new (std::nothrow) FftLaneWork; }
void fft_lane_work_destroy(FftLaneWork* work) { delete work; }

int fft_lanes() { return use_avx2() ? 4 : 2; }

void rfft_fix_lanes(int32_t* x, int m, FftLaneWork* work) {
  if (x == nullptr || m < 0 || m > kRfftMaxLog2) return;
  const int n = 1 << m, lanes = fft_lanes();
  bool use[kFftMaxLanes] = {};
  if (work != nullptr && m >= 2) {
    const double bound = static_cast<double>(kLaneBound);
#if defined(SARNOVI_FFT_AVX2)
    if (lanes == 4)
      avx2::run(x, m, bound, use, work->v);
    else
#endif
      base::transform_lanes(x, m, bound, use, reinterpret_cast<base::LaneVec*>(work->v));
  }
  for (int l = 0; l < lanes; ++l) {
    if (use[l]) continue;
    int32_t frame[1 << kRfftMaxLog2];
    for (int i = 0; i < n; ++i) frame[i] = x[i * lanes + l];
    rfft_fix(frame, n, m);
    for (int i = 0; i < n; ++i) x[i * lanes + l] = frame[i];
  }
}

void spec_power_lanes(const int16_t* const* frames, const float* w1024, float* power,
                      FftLaneWork* work) {
  const int lanes = fft_lanes();
  bool use[kFftMaxLanes] = {};
  if (work != nullptr) {
    const double bound = static_cast<double>(kLaneBound);
#if defined(SARNOVI_FFT_AVX2)
    if (lanes == 4)
      avx2::power(frames, w1024, bound, use, power, work->v);
    else
#endif
      base::power_lanes(frames, w1024, bound, use, power,
                        reinterpret_cast<base::LaneVec*>(work->v));
  }
  for (int l = 0; l < lanes; ++l)
    if (!use[l]) spec_power_frame(frames[l], w1024, power + l, lanes);
}

void spec_power_frame(const int16_t* frame, const float* w1024, float* power, int stride) {
  int32_t v[kFrameLen];
  // Window times 1024 first, then the sample, all in single precision;
  // |product| <= 2^25, so the truncation to 32 bits is exact.
  for (int i = 0; i < kFrameLen; ++i)
    v[i] = static_cast<int32_t>(w1024[i] * static_cast<float>(frame[i]));
  rfft_fix(v, kFrameLen, kRfftMaxLog2);
  power[0] = static_cast<float>(v[0]) * static_cast<float>(v[0]);
  for (int j = 1; j < kBins; ++j) {
    // Squares and their sum in 64 bits, rounded once to float. For j = 1024
    // both terms are the highest bin's real part: the power there is doubled.
    const int64_t re = v[j], im = v[kFrameLen - j];
    power[j * stride] = static_cast<float>(re * re + im * im);
  }
}

}  // namespace landmark_internal
