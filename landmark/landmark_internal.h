// Internals of the landmark extractor: the spectrogram's frame step, the
// pause hook and the two-level array helpers. Internal to landmark/.
#pragma once

#include <cstdint>
#include <limits>

#include "landmark/landmark.h"

namespace sarnovi::landmark {

// The spectrogram's power of sarnovi::fft::lanes() frames of 2048 samples
// (frames[l], caller-owned): with v frame l's windowed values
// (int32)(w1024[t] * (float)frames[l][t]) after rfft_fix, rows[j][col + l]
// receives (float)v[0] * (float)v[0] for j = 0 and the 64-bit
// v[j]^2 + v[2048 - j]^2 rounded to float for 1 <= j <= 1024 (1025 rows,
// each with lanes() columns from col on). The windowing and the power step
// ride in the lanes of the transform (landmark/spectrogram_lanes.h), which
// write each row's lanes() values at once; frames beyond the lanes'
// exactness bound take spec_power_frame. With a null work area every frame
// does.
struct SpecLaneWork {
  alignas(64) double v[sarnovi::fft::kMaxLanes * (2 * kFrameLen + 1)];  // whole cache lines
};
void spec_power_lanes(const int16_t* const* frames, const float* w1024, float* const* rows,
                      size_t col, SpecLaneWork* work);
// spec_power_lanes for one group of a run of whole groups, windowed from
// the run's transposed samples (spec_transpose; tp points at the group's
// first entry) with wk[t * lanes() + l] = w1024[t]: the same rows. frames:
// the group's frames, for the ones beyond the lanes' bound.
void spec_power_transposed(const float* tp, const float* wk, const float* w1024,
                           const int16_t* const* frames, float* const* rows, size_t col,
                           SpecLaneWork* work);
// The transposed samples of a run of whole groups that starts at pcm:
// tp[i * lanes() + l] = (float)pcm[i + l * kHop] for i < count, count a
// multiple of 8; group g of the run starts at entry g * lanes() * kHop.
void spec_transpose(const int16_t* pcm, size_t count, float* tp);
// Groups per run (spec_lanes): the run's transposed samples, about 186 KB
// for four lanes, stay in the second-level cache while its groups read them.
constexpr int kSpecRunGroups = 16;
// Tests: every whole group windowed from its frames, as the last partial
// one is, rather than from transposed samples.
extern bool g_spec_frame_pointers;
// The same for one frame, one frame at a time: power[j * stride].
void spec_power_frame(const int16_t* frame, const float* w1024, float* power, int stride);

}  // namespace sarnovi::landmark

namespace sarnovi::landmark {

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

}  // namespace sarnovi::landmark
