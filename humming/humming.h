// Humming query: the pitch tracker, the conditioning of a phrase's pitch
// contour and its shaping into the values of a humming record.
//
// The tracker turns 16-bit mono samples into one value per frame step: the
// fundamental frequency in Hz of a voiced frame, exactly 1.0 for an unvoiced
// one. The contour functions work on float arrays of one value per 10 ms
// frame, Hz when voiced and 0.0 when unvoiced; a value below 2.0 counts as
// unvoiced. Every float and double step is part of the record format, so the
// order and width of each operation is fixed (see humming/*.cpp).
#pragma once

#include <cstdint>

#include "base/base.h"

// ---------------------------------------------------------------------------
// Pitch tracker
// ---------------------------------------------------------------------------

// Fixed 8th-order band-pass filter (50 to 800 Hz at 8000 Hz), direct form I
// in double precision. Owned by its pitch_t (allocated with new by
// pitch_create, released with delete by pitch_destroy).
struct bandpass_t {
  double b[9];       // numerator b0 .. b8
  double a[9];       // denominator a0 .. a8; a0 = 1.0, not used by the recursion
  double x_hist[8];  // last 8 inputs, most recent first
  double y_hist[8];  // last 8 outputs before rounding to float, most recent first
};

// Candidates of one analysis frame.
struct pitch_frame_t {
  float power;         // mean-removed mean square of the frame's samples
  int32_t cand_count;  // 1 .. 10
  float freq[10];      // Hz; freq[0] = 1.0 is the unvoiced candidate
  float strength[10];  // local score
  int32_t back[10];    // best predecessor in the previous frame; -1 in frame 0
  float score[10];     // accumulated score of the best path ending here
};

// Tracker state. Created by pitch_create, released by pitch_destroy; the
// caller reads frame_count and contour directly after pitch_do.
struct pitch_t {
  float sample_rate;
  float frame_ms;  // always 30.0
  float step_ms;
  pitch_frame_t* frames;   // frame_capacity entries (grown by pitch_do), array new; owned
  float* contour;          // max_frames entries, array new, 0.0 after creation; owned
  int32_t max_frames;      // 6000000.0 / step_ms, truncated
  int32_t hop_len;         // samples per step
  int32_t frame_len;       // samples per 30 ms frame, at most 512
  int32_t min_lag;         // shortest lag searched (650 Hz)
  int32_t max_lag;         // longest lag searched (65 Hz)
  int32_t frame_count;     // frames of the last pitch_do; 0 after pitch_reset
  float window_acf[512];   // normalisation table; 0 from frame_len on
  bandpass_t* filter;      // new; owned
  int32_t frame_capacity;  // entries allocated in frames: null and 0 after creation
};

extern "C" {

// Returns a new tracker, or null when an allocation fails or when the rate
// gives a frame longer than 512 samples (17100 Hz and above), or when the
// rate and step give no usable frame geometry. Release with pitch_destroy.
SARNOVI_API pitch_t* pitch_create(float sample_rate, float step_ms);

// Tracks `count` samples (the caller keeps them). 0 on success, with
// frame_count and contour[0 .. frame_count - 1] holding the result; -1 on
// failure, with the previous results untouched. The filter history carries
// over from the previous call on the same state. frames is grown (array
// new) to frame_count records when it holds fewer.
SARNOVI_API int32_t pitch_do(pitch_t* state, const int16_t* samples, int64_t count);

// Sets frame_count to 0 and clears the filter history.
SARNOVI_API void pitch_reset(pitch_t* state);

// Releases the filter, frames, contour and the state itself; null is ignored.
SARNOVI_API void pitch_destroy(pitch_t* state);

}  // extern "C"

// pitch_create without the zero fill of contour (max_frames floats, 2.4 MB
// at a 10 ms step): for a tracker whose contour is read only where pitch_do
// wrote it, contour[0 .. frame_count - 1]; the entries past frame_count are
// undefined. The session's scheduler passes take one per pass.
pitch_t* pitch_create_unzeroed(float sample_rate, float step_ms);

// The energy pass of a pitch_do call, kept so that a later call on a take
// that begins with the same samples (a growing recording) starts where this
// one ended. The energy pass filters the take once from the tracker's filter
// state and sums the frames' powers in frame order; over a take's first
// samples it gives the same values whatever follows them, so the kept output,
// filter state and partial sum are exactly what the later call would form
// again. The later call checks that its take begins with the kept samples and
// that its filter starts from the kept start state before it takes anything.
// The storage (samples and filtered values, `capacity` each) is the caller's
// and is passed to every call; the state itself holds no pointer.
struct pitch_energy_t {
  int64_t covered;  // samples kept: [0, covered); 0 when nothing is kept
  int32_t frames;   // frames whose energy blocks lie in [0, covered)
  float power_sum;  // their powers, summed in frame order
  int32_t hop_len;  // the geometry of the tracker that formed them
  int32_t frame_len;
  bandpass_t start;  // the filter before the first sample
  bandpass_t end;    // the filter after sample covered - 1
};
struct pitch_energy_store {
  pitch_energy_t* state;  // covered = 0 to start empty
  int16_t* samples;       // capacity samples: the take the state belongs to
  float* filtered;        // capacity values: the energy pass's output
  int64_t capacity;
};

// pitch_do, taking the energy pass over the kept samples from `kept` where
// the take begins with them, and keeping this call's energy pass there
// (nothing is kept when the take's analysed samples exceed the capacity).
// Every result is pitch_do's, bit for bit; a null kept.state is pitch_do.
int32_t pitch_do_reusing(pitch_t* state, const int16_t* samples, int64_t count,
                         const pitch_energy_store& kept);

// Filters n samples in place; the history in `filter` carries on.
void bandpass_run(bandpass_t* filter, float* samples, int32_t n);

// Power of the frame_len samples starting at `first`.
float frame_power(const pitch_t* state, const float* first);

// Tests: true makes pitch_do form each frame's mean and power one frame at a
// time (frame_power, and the sums of frame_candidates) instead of eight
// frames at once in vector lanes; every value is the same.
extern bool g_pitch_frames_one_by_one;

// Fills state->frames[t] from the frame_len samples starting at `first`.
void frame_candidates(pitch_t* state, const float* first, int32_t t, float mean_power);

// Split-radix real FFT on float data with float twiddles, no scaling, in
// place; n = 2^m. Output in half-complex order. Not used by the library.
SARNOVI_API void rfft(float* data, int32_t n, int32_t m);

// ---------------------------------------------------------------------------
// Contour conditioning
// ---------------------------------------------------------------------------

// One note of the octave repair.
struct NoteSmoothStru {
  int32_t start;   // first frame
  int32_t end;     // one past the last frame (the next note's start)
  int32_t length;  // end - start
  float mean;      // mean log2 pitch, from getmean
};

// Five-point running median in place (contour[i + 2] = median of contour[i .. i + 4]
// for i = 0 .. count - 6). Nothing changes when count < 6. The pointer is not replaced.
void SMedianFilter(float*& contour, int32_t count);

// 1 if *a > *b, else -1 (never 0): the ordering used by SMedianFilter.
int32_t _compareFloat(const float* a, const float* b);

// 0 for a clean phrase, -1 for noise ("Error: too much noise: %d" on stdout).
int32_t isNoise(const float* contour, int32_t count);

// Mean log2 of the values above 2.0 in contour[first .. end - 1]; 0.0 if none.
float getmean(const float* contour, int32_t first, int32_t end);

// Octave repair of short notes in place. Always 0; count unchanged; the
// pointer is not replaced.
int32_t testDoubleHalfTune(float*& contour, int32_t& count);

// Drops the trailing unvoiced run and one more value from count. Always 0.
// A count of 0 or less is left unchanged.
int32_t RemoveTailSil(float* contour, int32_t& count);

// ---------------------------------------------------------------------------
// Query shaping
// ---------------------------------------------------------------------------

// Weights of GetMeanByGauss: {0.7, 0.9, 0.7} and {0.93, 0.97, 1.0, 0.97, 0.93}.
SARNOVI_API extern const float gauss3[3];
SARNOVI_API extern const float gauss5[5];

// Shapes a cleaned contour in place into record values (one per 50 ms, log2
// Hz levelled around 7.0); count is reduced, 0 when nothing usable remains.
void SProcessQuery(float* contour, int32_t& count);

// Weighted mean of the n (3 or 5) values above 1.0; 0.0 otherwise.
float GetMeanByGauss(const float* values, int32_t n);

// Softens large jumps in the last four frames of long voiced segments, in
// place; count unchanged; the pointer is not replaced.
void smoothSegmentTail(float*& contour, int32_t& count);

// Smoothed value for contour[index] from up to three voiced predecessors.
float SmoothValue(const float* contour, int32_t index);

// Mean of the values above 1.0 among n values; 0.0 if none or n <= 0.
float GetMean(const float* values, int32_t n);

// Scales the n values so that the largest magnitude becomes `level`.
void NormalizeData(float* values, int32_t n, float level);

// Subtracts the integer part of the mean sample value from every sample.
void RemoveEnergyBias(int16_t* samples, int32_t n);

// ---------------------------------------------------------------------------
// Scheduler methods
// ---------------------------------------------------------------------------
// The humming segment scheduler (genQhhFp, segByPitch,
// SPitchContourExtraction_ACF, isInVec, preprocess) consists of methods of
// SarnoviClientSession and is declared in session/session.h, not here.
// Nothing is to be added to this header for it.
