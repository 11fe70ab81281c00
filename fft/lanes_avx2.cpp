// The four-lane build of fft/lanes.h, compiled for AVX2 and FMA (x86-64
// only); fft/lanes.cpp calls it where the CPU has both.
#define FFT_LANES_NS avx2
#define FFT_LANES_K 4
#include "fft/lanes.h"

namespace sarnovi::fft::avx2 {
void run(int32_t* x, int m, bool reversed, double bound, bool* use, void* work) {
  transform_lanes(x, m, reversed, bound, use, static_cast<LaneVec*>(work));
}
}  // namespace sarnovi::fft::avx2
