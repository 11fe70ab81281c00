// Internals of the humming folder: the single-precision log10 used by every
// contour step, the tracker's autocorrelation and its Viterbi steps.
// Included by humming/*.cpp and by the tests; not part of the public API.
#pragma once

#include <cmath>
#include <cstdint>

#include "fft/fft.h"
#include "humming/humming.h"

namespace sarnovi::humming {

// log2(x) is formed as log10(x) * 3.321928f, the float nearest 1 / log10(2).
constexpr float kLog2Of10 = 3.321928f;
static_assert(kLog2Of10 == static_cast<float>(3.321928094887362),
              "3.321928f is the float nearest 1 / log10(2)");

// Correctly rounded single-precision log10 of a positive float, the same
// bits on every platform (see humming/single_log10.cpp for the proof by
// exhaustive scan and its 31 table entries).
float log10_single(float x);

// The inputs answered from the table (for the tests); count receives 31.
const uint32_t* log10_exception_inputs(int* count);

// log10(x) * 3.321928 in single precision: log2 of a pitch in octaves.
inline float log2_single(float x) { return log10_single(x) * kLog2Of10; }

// Points of both tracker transforms.
constexpr int kAcfPoints = sarnovi::fft::kQ15Points;
constexpr int kAcfLog2 = sarnovi::fft::kQ15Log2;

// Integer autocorrelation of one frame of mean-removed float samples
// (frame_len <= 512 values): acf[lag] for lag = 0 .. max_lag - 1 and
// acf[max_lag] = 0, before normalisation. acf has room for 512 values.
void frame_acf(const float* samples, int32_t frame_len, int32_t max_lag, float* acf);
// frame_acf of count frames, samples[l] into acf[l], sarnovi::fft::lanes()
// frames at a time in the vector lanes of both transforms (humming/acf_lanes.h;
// the same values). With a null work area each frame goes through frame_acf.
struct AcfLaneWork {
  alignas(32) double v[sarnovi::fft::kMaxLanes * 3 * kAcfPoints];
  // The lanes' fixed-point samples, one row per frame, before they are
  // interleaved.
  alignas(32) double rows[sarnovi::fft::kMaxLanes][kAcfPoints / 2];
};
void frame_acf_lanes(const float* const* samples, int count, int32_t frame_len, int32_t max_lag,
                     float* const* acf, AcfLaneWork* work);

// Peak picking on the normalised autocorrelation acf[min_lag .. max_lag]
// (acf[max_lag] = 0): appends up to 9 voiced candidates to *fr in order of
// increasing lag. Zeroes the values below 0.05 that precede each run.
void pick_candidates(pitch_frame_t* fr, float* acf, int32_t min_lag, int32_t max_lag,
                     float sample_rate);

// Path step of frame t (0 .. frame_count - 1): back and score of every
// candidate of state->frames[t].
void path_step(pitch_t* state, int32_t t);

// Index of the candidate that ends the best path in frame `last`.
int32_t path_end(const pitch_t* state, int32_t last);

// Traces the best path from its end back into contour[0 .. frame_count - 1].
void path_trace(pitch_t* state);

}  // namespace sarnovi::humming
