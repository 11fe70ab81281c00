// The two-lane build of humming/acf_lanes.h (the baseline vectors).
#define FFT_LANES_NS base
#define FFT_LANES_K 2
#include "humming/acf_lanes.h"

namespace sarnovi::humming::base {
void acf(const float* const* samples, int32_t frame_len, int32_t max_lag, float* const* out,
         bool* use, AcfLaneWork* work) {
  acf_lanes(samples, frame_len, max_lag, out, use, reinterpret_cast<LaneVec*>(work->v), work->rows);
}
}  // namespace sarnovi::humming::base
