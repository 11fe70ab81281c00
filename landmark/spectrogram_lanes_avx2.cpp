// The four-lane build of landmark/spectrogram_lanes.h, compiled for AVX2 and
// FMA (x86-64 only); chosen where fft/ runs its four-lane build.
#define FFT_LANES_NS avx2
#define FFT_LANES_K 4
#include "landmark/spectrogram_lanes.h"

namespace sarnovi::landmark::avx2 {
void power(const int16_t* const* frames, const float* w1024, bool* use, float* const* rows,
           size_t col, void* work) {
  power_lanes(frames, w1024, sarnovi::fft::avx2::kLaneBound, use, rows, col,
              static_cast<LaneVec*>(work));
}
void transpose(const int16_t* pcm, size_t count, float* tp) { transpose_samples(pcm, count, tp); }
void power_from_transposed(const float* tp, const float* wk, const float* w1024, bool* use,
                           float* const* rows, size_t col, void* work) {
  power_transposed(tp, wk, w1024, sarnovi::fft::avx2::kLaneBound, use, rows, col,
                   static_cast<LaneVec*>(work));
}
}  // namespace sarnovi::landmark::avx2
