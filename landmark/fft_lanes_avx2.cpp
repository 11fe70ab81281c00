// The four-lane build of fft_lanes_impl.h, compiled for AVX2 (x86-64 only);
// fft_lanes.cpp calls it where the CPU has AVX2.
#define FFT_LANES_NS avx2
#define FFT_LANES_K 4
#include "landmark/fft_lanes_impl.h"

namespace landmark_internal {
namespace avx2 {
void run(int32_t* x, int m, double bound, bool* use, void* work) {
  transform_lanes(x, m, bound, use, static_cast<LaneVec*>(work));
}
void power(const int16_t* const* frames, const float* w1024, double bound, bool* use, float* out,
           void* work) {
  power_lanes(frames, w1024, bound, use, out, static_cast<LaneVec*>(work));
}
}  // namespace avx2
}  // namespace landmark_internal
