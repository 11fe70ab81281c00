// The sample loops of the level stages (level.cpp): the peak magnitude and
// the rescaling of every sample. level_rows_impl.h holds them once; they are
// compiled for the baseline vectors (SSE2, NEON) and, on x86-64, a second
// time for AVX2, chosen at run time. Each sample's value is formed by the
// same double operations in the same order in both builds, and the maximum
// of integers is exact in any order, so both builds give the same samples.
// Internal to pcm/.
#pragma once

#include <cstdint>

namespace sarnovi::pcm {

struct LevelOps {
  // The largest |x| of count samples (32768 for -32768), 0 for none.
  int32_t (*peak_magnitude)(const unsigned char* buf, uint32_t count);
  // Every sample x becomes round_to_sample(x * g) (Normalize),
  // round_to_sample(x * s - mean) or round_to_sample(x - mean)
  // (RemoveDCOffset). The values must stay within round_to_sample's bound.
  void (*scale)(unsigned char* buf, uint32_t count, double g);
  void (*scale_shift)(unsigned char* buf, uint32_t count, double s, double mean);
  void (*shift)(unsigned char* buf, uint32_t count, double mean);
};

// The AVX2 build where the CPU has AVX2 and g_level_baseline is false, the
// baseline build otherwise.
const LevelOps& level_ops();
extern bool g_level_baseline;  // tests: the baseline build on AVX2 CPUs too

// The mean that RemoveDCOffset's measuring loop approximates, from its
// closed form (level.cpp): within 2^-14 of it, and so within 0.017 of the
// loop's mean, for count > 3 rate and rate <= 2^20. RemoveDCOffset returns
// without the loop where this is at most 14 in magnitude.
double dc_mean_estimate(const unsigned char* buf, uint32_t count, uint32_t rate);
extern bool g_dc_offset_plain;  // tests: the loop on every buffer instead

}  // namespace sarnovi::pcm
