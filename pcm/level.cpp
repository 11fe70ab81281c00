// Level stages, in place on mono samples: DC offset removal and normalisation.
#include "pcm/level_rows.h"
#include "pcm/pcm.h"
#include "pcm/pcm_internal.h"

#define LEVEL_ROWS_NS baseline
#include "pcm/level_rows_impl.h"

namespace sarnovi::pcm {

#if defined(SARNOVI_LEVEL_AVX2)
namespace avx2 {
extern const LevelOps kLevelOps;  // level_avx2.cpp
}  // namespace avx2
#endif

bool g_level_baseline = false;

const LevelOps& level_ops() {
#if defined(SARNOVI_LEVEL_AVX2)
  // __builtin_cpu_init first: the check may run from a static constructor.
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  if (has && !g_level_baseline) return avx2::kLevelOps;
#endif
  return baseline::kLevelOps;
}

}  // namespace sarnovi::pcm

namespace {

// Offsets of this size or less (sample units) are left alone.
constexpr double kDcTolerance = 15.0;
// Seconds during which the running average settles and is not counted.
constexpr uint64_t kDcSettleSeconds = 3;
// A peak above this is not normalised.
constexpr int32_t kNormaliseLimit = 32766;

}  // namespace

int RemoveDCOffset(unsigned char* buf, uint32_t count, uint32_t rate, short /*width*/,
                   short /*channels*/) {
  // Rate 0 would make the average's coefficient infinite.
  if (count == 0 || rate == 0) return 0;
  // One-pole running average with a time constant of one second.
  const double a = 1000.0 / (1000.0 * static_cast<double>(rate));
  const uint64_t settle = kDcSettleSeconds * rate;
  double avg = 0.0, acc = 0.0, mx = 0.0, mn = 0.0;
  uint64_t c = 0;
  for (uint64_t i = 1; i <= count; ++i) {
    const double x = sarnovi::pcm::load16(buf, i - 1);
    avg = avg + (x - avg) * a;
    if (i > settle) {
      acc = acc + avg;
      c = c + 1;
    }
    if (x > mx) mx = x;
    if (x < mn) mn = x;
  }
  // Three seconds or less: no offset is measured (acc / c is not a number).
  if (c == 0) return 0;
  const double mean = acc / static_cast<double>(c);
  if (!(std::fabs(mean) > kDcTolerance)) return 0;

  // Scale so that the corrected peak lands on the 16-bit bound it would cross.
  double s = 0.0;
  if (mx - mean > 32767.0) {
    s = mx > 0.0 ? (32767.0 + mean) / mx : 0.0;  // mx = 0 gives -inf: counts as 0
  } else if (mn - mean < -32768.0) {
    s = (mean - 32768.0) / mn;
  }
  if (!(s > 0.0)) s = 0.0;
  // |v| <= 32768 s + |mean| with s < 1 and |mean| <= 32768: round_to_sample's bound.
  if (s > 0.0)
    sarnovi::pcm::level_ops().scale_shift(buf, count, s, mean);
  else
    sarnovi::pcm::level_ops().shift(buf, count, mean);
  return 0;
}

int Normalize(unsigned char* buf, uint32_t count, uint32_t /*rate*/, short /*width*/,
              short /*channels*/) {
  const sarnovi::pcm::LevelOps& ops = sarnovi::pcm::level_ops();
  const int32_t peak = ops.peak_magnitude(buf, count);
  // Already at full scale, or all zero (nothing to raise).
  if (peak > kNormaliseLimit || peak == 0) return 0;
  const double g = 32767.0 / static_cast<double>(peak);
  // |x g| <= 32768 * 32767: round_to_sample's bound.
  ops.scale(buf, count, g);
  return 0;
}
