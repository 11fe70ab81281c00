// Fixed-point helpers of the landmark transform. Internal to landmark/.
#pragma once

#include <cstdint>
#include <limits>

#include "landmark/landmark.h"

namespace landmark_internal {

// floor((a*b + c*d) / 2^20) for Q20 factors b, d (|b|, |d| <= 2^20): the
// 64-bit product sum shifted arithmetically by 20 bits (toward minus
// infinity). Plain form, for |a|, |c| below 2^41: the sum stays below 2^62.
inline int64_t q20_sum(int64_t a, int32_t b, int64_t c, int32_t d) { return (a * b + c * d) >> 20; }
inline int64_t q20_mul(int64_t a, int32_t b) { return (a * b) >> 20; }

// The same values for any a, c below 2^61 in magnitude: splitting
// a = ah*2^20 + al (0 <= al < 2^20) makes ah*b exact, and only the low
// products (below 2^41) are summed and shifted.
inline int64_t q20_sum_wide(int64_t a, int32_t b, int64_t c, int32_t d) {
  const int64_t ah = a >> 20, al = a & 0xFFFFF;
  const int64_t ch = c >> 20, cl = c & 0xFFFFF;
  return ah * b + ch * d + ((al * b + cl * d) >> 20);
}
inline int64_t q20_mul_wide(int64_t a, int32_t b) {
  const int64_t ah = a >> 20, al = a & 0xFFFFF;
  return ah * b + ((al * b) >> 20);
}

// Divides by 1024 and rounds to nearest, halves up: ((v >> 9) + 1) >> 1.
// Values beyond 32 bits saturate.
inline int32_t final_scale(int64_t v) {
  const int64_t r = ((v >> 9) + 1) >> 1;
  if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (r < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

// 2^20 / sqrt(2) in Q20.
constexpr int32_t kSqrtHalfQ20 = 741455;

// Bit-reversed 11-bit indices; an m-bit index reverses as kRev11.v[i] >> (11 - m).
struct BitReverse11 {
  uint16_t v[1 << kRfftMaxLog2];
  constexpr BitReverse11() : v() {
    for (int i = 0; i < (1 << kRfftMaxLog2); ++i) {
      int r = 0;
      for (int b = 0; b < kRfftMaxLog2; ++b) r |= ((i >> b) & 1) << (kRfftMaxLog2 - 1 - b);
      v[i] = static_cast<uint16_t>(r);
    }
  }
};
inline constexpr BitReverse11 kRev11;

extern bool g_fft_two_lanes;  // tests: the two-lane build on AVX2 CPUs too

// The spectrogram's power of fft_lanes() frames of 2048 samples (frames[l],
// caller-owned): with v frame l's windowed values
// (int32)(w1024[t] * (float)frames[l][t]) after rfft_fix, power[j * fft_lanes()
// + l] receives (float)v[0] * (float)v[0] for j = 0 and the 64-bit
// v[j]^2 + v[2048 - j]^2 rounded to float for 1 <= j <= 1024. power holds
// 1025 * fft_lanes() floats.
void spec_power_lanes(const int16_t* const* frames, const float* w1024, float* power,
                      FftLaneWork* work);
// The same for one frame, one frame at a time: power[j * stride].
void spec_power_frame(const int16_t* frame, const float* w1024, float* power, int stride);

}  // namespace landmark_internal

namespace landmark_internal {

// The pause after each spectrogram frame; tests may count the calls.
using SleepFn = void (*)(unsigned int us);
extern SleepFn g_sleep_us;

// Releases mPcm's storage: it comes from new unsigned char[], the buffer
// type of the conditioning chain, which may substitute its own.
inline void free_pcm(int16_t*& pcm) {
  delete[] reinterpret_cast<unsigned char*>(pcm);
  pcm = nullptr;
}

// InitDim2Array's allocations (the same sizes in the same order), failure
// line and ownership; with zero false the rows are left uninitialised, for
// callers that write every element they later read.
template <typename T>
bool alloc_dim2(T**& arr, int rows, int cols, bool zero);
extern template bool alloc_dim2<float>(float**&, int, int, bool);
extern template bool alloc_dim2<int>(int**&, int, int, bool);

// Releases a two-level array when the scope ends, also on an exception.
template <typename T>
struct Dim2Guard {
  T**& arr;
  int rows;
  ~Dim2Guard() { FreeDim2Array(arr, rows); }
};

// Peak picking's plain form (peak_pick.cpp): the row-maxima scan through
// getRowMax and isListMax over a zero-padded copy of ex.mSpec, with
// localMax's contract (ranges already checked and bounded by localMax).
// localMax itself forms rectangle maxima instead; g_peak_scan_plain (tests)
// makes it run this scan. Both append the same peaks in the same order.
int local_max_scan(AirExtr& ex);
extern bool g_peak_scan_plain;

}  // namespace landmark_internal
