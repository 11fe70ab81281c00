// The four-lane build of humming/acf_lanes.h, compiled for AVX2 and FMA
// (x86-64 only); chosen where fft/ runs its four-lane build.
#define FFT_LANES_NS avx2
#define FFT_LANES_K 4
#include "humming/acf_lanes.h"

namespace sarnovi::humming::avx2 {
void acf(const float* const* samples, int32_t frame_len, int32_t max_lag, float* const* out,
         bool* use, AcfLaneWork* work) {
  acf_lanes(samples, frame_len, max_lag, out, use, reinterpret_cast<LaneVec*>(work->v), work->rows);
}
}  // namespace sarnovi::humming::avx2
