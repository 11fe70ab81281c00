// PCM conditioning chain and bandlimited sample-rate converter.
//
// The chain turns 16-bit PCM as the caller has it (either byte order, mono or
// interleaved stereo, any rate) into mono 16-bit samples in host byte order at
// 8000 Hz, with the DC offset removed and the peak raised to full scale.
//
// Buffer ownership, for every function below that takes `unsigned char*& buf`:
//   - the caller's buffer must come from `new unsigned char[]`;
//   - a stage that changes the number of samples (byte order, down-mix,
//     silence trim, rate conversion) allocates a new buffer with array new,
//     releases the old one with array delete and stores the new pointer in
//     `buf`; stages that keep the number of samples work in place;
//   - at every moment exactly one buffer is live, the one in `buf`; the
//     caller releases it with `delete[]` when the call returns, success or not.
// Samples are signed 16-bit; stereo is interleaved left, right.
#pragma once

#include <cstdint>
#include <string>

#include "base/base.h"

// ---------------------------------------------------------------------------
// Conditioning chain

// Conditions `count` frames at `rate` Hz to mono 8000 Hz: byte order (when
// `littleEndian` is false), channel check, down-mix, DC offset, rate
// conversion, normalisation. `width` is bytes per sample (2); `targetRate` is
// 8000. At most rate x 36000 frames are conditioned.
// Returns 0 on success (count = mono samples now in buf, rate = 8000,
// channels = 1); -1 bad argument (count 0, negative width, rate 0) or failed
// stage; -2 down-mix failed; -3 channel count not 1 or 2.
SARNOVI_API int preprocessing(unsigned char*& buf, uint32_t& count, uint32_t& rate, short width,
                              short& channels, bool littleEndian, uint32_t targetRate);

// As preprocessing, and also trims leading and trailing silence (threshold
// 40.0). Writes "remove silence" to standard output. Rates below 182 Hz (a
// silence window of 0 samples) give -1.
SARNOVI_API int preprocessing_db(unsigned char*& buf, uint32_t& count, uint32_t& rate, short width,
                                 short& channels, bool littleEndian, uint32_t targetRate);

// Entry of the native resample method. `byteCount` bytes of 16-bit PCM with
// `channels` (1 or 2) channels at `rate` Hz; `littleEndian` 1 for host order,
// 0 for high byte first. Returns the number of mono 8000 Hz samples now at the
// start of buf, 0 on any failure. buf may have been replaced either way.
SARNOVI_API int32_t resample(unsigned char*& buf, int32_t byteCount, int32_t rate, int32_t channels,
                             uint8_t littleEndian);

// DC offset, rate conversion to targetRate, normalisation of mono audio.
// silenceThreshold is not used. 0, or -1 when a stage fails.
SARNOVI_API int PrepareMono(unsigned char*& buf, uint32_t& count, uint32_t& rate, short width,
                            short channels, uint32_t targetRate, double silenceThreshold);

// As PrepareMono, preceded by the silence trim with silenceThreshold at both ends.
SARNOVI_API int PrepareMono_db(unsigned char*& buf, uint32_t& count, uint32_t& rate, short width,
                               short channels, uint32_t targetRate, double silenceThreshold);

// Replaces buf by a host-order copy of its count x channels values (flag
// false: each value stored high byte first; flag true: plain copy). -1 when
// buf is null or the copy cannot be allocated. A channel count other than 1
// or 2 leaves buf unchanged with result 0 (the chain then gives -3).
SARNOVI_API int AdjustByteOrder(unsigned char*& buf, uint32_t count, uint32_t rate, short width,
                                short channels, bool& littleEndian);

// Down-mixes count stereo frames: (L - R) / 2 when the channel correlation is
// below -0.98, (L + R) / 2 otherwise. channels becomes 1. 0 or -1.
SARNOVI_API int Stereo2Mono(unsigned char*& buf, uint32_t count, uint32_t rate, short width,
                            short& channels);

// Normalised cross-correlation of the two channels of count interleaved
// frames; NaN for count 0 or a silent channel. Reads 2 x count values.
SARNOVI_API double GetCrossCorrelation(const short* samples, uint32_t count, uint32_t rate,
                                       short width, short channels);

// Mono (L + R) / 2 and (L - R) / 2, truncating toward zero. -1 unless channels is 2.
SARNOVI_API int LPlusR(unsigned char*& buf, uint32_t count, uint32_t rate, short width,
                       short& channels);
SARNOVI_API int LMinusR(unsigned char*& buf, uint32_t count, uint32_t rate, short width,
                        short& channels);

// Trims leading and trailing 5.5 ms windows whose mean magnitude is not above
// the thresholds; count becomes the kept length. -1 when the window is 0
// samples (rate below 182 Hz) or the trimmed copy cannot be allocated.
SARNOVI_API int RemoveSilence(unsigned char*& buf, uint32_t& count, uint32_t rate, short width,
                              short channels, double startThreshold, double endThreshold);

// Removes a DC offset above 15.0 measured after the first three seconds, in
// place on count mono samples. Always 0.
SARNOVI_API int RemoveDCOffset(unsigned char* buf, uint32_t count, uint32_t rate, short width,
                               short channels);

// Raises the peak of count mono samples to 32767 unless it exceeds 32766. In
// place. Always 0.
SARNOVI_API int Normalize(unsigned char* buf, uint32_t count, uint32_t rate, short width,
                          short channels);

// Converts count mono samples from rate to targetRate with aflibConverter.
// 0 on success (count and rate updated, buf replaced); -1 when the output
// cannot be allocated or the converter refuses the ratio, with buf, count and
// rate unchanged.
SARNOVI_API int ConvertSampleRate(unsigned char*& buf, uint32_t& count, uint32_t& rate, short width,
                                  short channels, uint32_t targetRate);

// ---------------------------------------------------------------------------
// Bandlimited sample-rate converter

// Error raised by aflibConverter. It never leaves ConvertSampleRate.
class OnePrintError {
 public:
  explicit OnePrintError(const char* text) : message(text), code(-1) {}
  std::string message;
  int32_t code;
};

// Exported low-pass table of 8192 values: one wing, 256 points per input
// period, 32 periods. Not used by any operation.
SARNOVI_API extern const short LARGE_FILTER_IMP[8192];

// Windowed-sinc interpolation of 16-bit PCM (J. O. Smith's bandlimited
// interpolation) in 16/32-bit fixed point. The converter owns its history and
// chunk buffers (array new in initialize, array delete in initialize and the
// destructor). One thread at a time per object.
class SARNOVI_API aflibConverter {
 public:
  // highQuality and linearInterpolation are stored and read by nothing;
  // filterInterpolation interpolates between neighbouring coefficients.
  aflibConverter(bool highQuality, bool linearInterpolation, bool filterInterpolation);
  ~aflibConverter();
  aflibConverter(const aflibConverter&) = delete;
  aflibConverter& operator=(const aflibConverter&) = delete;

  // factor = output rate / input rate. Releases and reallocates the buffers;
  // the next resample starts with a history of zeros.
  void initialize(double factor, int32_t channels, double volume);

  // Converts planar input (channel c at in[c * inCount]) into planar output
  // (channel c at out[c * outCount]); out holds channels x outCount samples.
  // Returns output samples written per channel and sets inCount to the input
  // samples consumed per channel; -1 when the conversion makes no progress.
  // Throws OnePrintError when the factor is too small for the history buffer
  // or a chunk overflows.
  int32_t resample(int32_t& inCount, int32_t outCount, const int16_t* in, int16_t* out);

  // Second conversion path, linear interpolation between the two neighbouring
  // input samples. Same contract as resample. Nothing in the library calls it.
  // The two paths lay out the history with different margins: a call on the
  // other path than the previous call's starts afresh, as after initialize
  // (history of zeros, position at the margin).
  int32_t resampleFast(int32_t& inCount, int32_t outCount, const int16_t* in, int16_t* out);

 private:
  int32_t resampleWithFilter(int32_t& inCount, int32_t outCount, const int16_t* in, int16_t* out,
                             const int16_t* table, const int16_t* diffs, uint16_t gain,
                             uint16_t filterLength, uint16_t tableLength);
  // The chunk loop shared by both paths: reads input into the history, lets
  // kernel(history, chunk, &position, span, count) convert one channel's chunk,
  // and copies the chunks out. Defined and instantiated in converter.cpp.
  template <typename Kernel>
  int32_t convertChunks(int32_t& inCount, int32_t outCount, const int16_t* in, int16_t* out,
                        uint16_t xoff, Kernel&& kernel);
  int32_t readData(int32_t inCount, const int16_t* in, int16_t** history, int32_t size,
                   int32_t writePos, bool first);
  int32_t SrcUp(const int16_t* history, int16_t* chunk, double factor, uint32_t* position,
                uint16_t& consumed, uint16_t count, uint16_t tableLength, uint16_t gain,
                const int16_t* table, const int16_t* diffs, bool interpolate);
  int32_t SrcUD(const int16_t* history, int16_t* chunk, double factor, uint32_t* position,
                uint16_t& consumed, uint16_t count, uint16_t tableLength, uint16_t gain,
                const int16_t* table, const int16_t* diffs, bool interpolate);
  int32_t SrcLinear(const int16_t* history, int16_t* chunk, double factor, uint32_t* position,
                    uint16_t& consumed, uint16_t count);
  int32_t FilterUp(const int16_t* table, const int16_t* diffs, uint16_t tableLength,
                   bool interpolate, const int16_t* x, int16_t phase, int16_t step);
  int32_t FilterUD(const int16_t* table, const int16_t* diffs, uint16_t tableLength,
                   bool interpolate, const int16_t* x, int16_t phase, int16_t step,
                   uint16_t tableStep);
  int32_t err_ret(const char* text);
  void deleteMemory();

  bool mInterpolateCoeffs;
  [[maybe_unused]] bool mOptionFlag1;  // stored, read by nothing
  [[maybe_unused]] bool mOptionFlag2;  // stored, read by nothing
  int16_t** mHistory = nullptr;        // per channel, mHistorySize samples; owned
  int16_t** mChunk = nullptr;          // per channel, OBUFFERSIZE samples; owned
  uint32_t mPosition = 0;              // input position, 15 fraction bits
  double mFactor = 1.0;
  int32_t mChannelCount = 0;
  bool mFirstCall = false;
  double mVolume = 1.0;
  // History length per channel: 4096 plus max(256, the margin the factor needs).
  int32_t mHistorySize = 0;
  // Input samples per channel copied by the conversion in progress.
  int32_t mReadCount = 0;
  // History margin of the path (filter or linear) whose position mPosition
  // holds; 0 before the first call.
  uint16_t mPositionMargin = 0;
};
