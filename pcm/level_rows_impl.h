// The sample loops of the level stages, included once per build
// (level_rows.h) with LEVEL_ROWS_NS naming the build's namespace. Plain loops
// that the compiler vectorises for the build's target.
// No include guard: each build includes this file once.
#include "pcm/level_rows.h"
#include "pcm/pcm_internal.h"

#if !defined(LEVEL_ROWS_NS)
#error "define LEVEL_ROWS_NS before including level_rows_impl.h"
#endif

namespace sarnovi::pcm {
namespace LEVEL_ROWS_NS {
namespace {

int32_t peak_magnitude(const unsigned char* buf, uint32_t count) {
  int32_t peak = 0;
  for (size_t i = 0; i < count; ++i) {
    const int32_t x = load16(buf, i);
    const int32_t m = x < 0 ? -x : x;  // 32768 for -32768
    if (m > peak) peak = m;
  }
  return peak;
}

void scale(unsigned char* buf, uint32_t count, double g) {
  for (size_t i = 0; i < count; ++i) {
    const double x = load16(buf, i);
    store16(buf, i, round_to_sample(x * g));
  }
}

void scale_shift(unsigned char* buf, uint32_t count, double s, double mean) {
  for (size_t i = 0; i < count; ++i) {
    const double x = load16(buf, i);
    store16(buf, i, round_to_sample(x * s - mean));
  }
}

void shift(unsigned char* buf, uint32_t count, double mean) {
  for (size_t i = 0; i < count; ++i) {
    const double x = load16(buf, i);
    store16(buf, i, round_to_sample(x - mean));
  }
}

}  // namespace

extern const LevelOps kLevelOps;
const LevelOps kLevelOps = {peak_magnitude, scale, scale_shift, shift};

}  // namespace LEVEL_ROWS_NS
}  // namespace sarnovi::pcm
