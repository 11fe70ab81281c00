// The four-lane build of fft/lanes.h, compiled for AVX2 and FMA (x86-64
// only); fft/lanes.cpp calls it where the CPU has both.
#define FFT_LANES_NS avx2
#define FFT_LANES_K 4
#include "fft/lanes.h"

namespace sarnovi::fft::avx2 {
void run(int32_t* x, int m, bool reversed, double bound, bool* use, void* work) {
  LaneVec* const v = static_cast<LaneVec*>(work);
  transform_lanes(x, m, reversed, bound, use, v, v + (1 << kRfftMaxLog2));
}
void q15(int64_t* p, int outputs, bool* use, void* work) {
  LaneVec* const v = static_cast<LaneVec*>(work);
  q15_lanes(p, outputs, use, v, v + (1 << kRfftMaxLog2));
}
}  // namespace sarnovi::fft::avx2
