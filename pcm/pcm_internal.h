// Internals of the conditioning chain and the converter, shared by the pcm
// sources and their tests. Not part of the library's interface.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// One wing of the 13-period low-pass filter (filter_tables.cpp) and its
// difference table: SMALL_FILTER_IMPD[i] = SMALL_FILTER_IMP[i + 1] -
// SMALL_FILTER_IMP[i], SMALL_FILTER_IMPD[1535] = -SMALL_FILTER_IMP[1535].
extern const short SMALL_FILTER_IMP[1536];
extern const short SMALL_FILTER_IMPD[1536];

namespace sarnovi::pcm {

constexpr uint32_t kOutputRate = 8000;
constexpr uint32_t kMaxSeconds = 36000;
constexpr double kSilenceThreshold = 40.0;

// Converter constants: input chunk (IBUFFSIZE), spare history beyond it, the
// filter's length in input periods and its table length, the unity gain.
constexpr int32_t kInputChunk = 4096;
constexpr int32_t kHistorySpare = 256;
constexpr uint16_t kSmallFilterPeriods = 13;
constexpr uint16_t kSmallFilterLength = 1536;
constexpr double kUnityGain = 13128.0;
constexpr uint16_t kLinearMargin = 10;

// load16, store16 and round_to_sample are always inlined: the level stages'
// AVX2 build (level_rows.h) uses them, and no out-of-line copy compiled for
// AVX2 may stand in for the baseline's.
#define SARNOVI_PCM_INLINE inline __attribute__((always_inline))

// Buffers hold 16-bit samples in host order at any byte address of an
// array-new'ed unsigned char block; memcpy keeps the accesses well-defined.
SARNOVI_PCM_INLINE int16_t load16(const unsigned char* b, size_t i) {
  int16_t v;
  std::memcpy(&v, b + 2 * i, sizeof v);
  return v;
}
SARNOVI_PCM_INLINE void store16(unsigned char* b, size_t i, int16_t v) {
  std::memcpy(b + 2 * i, &v, sizeof v);
}

// Bytes of `values` 16-bit samples, or false when that does not fit the
// address space (32-bit targets).
inline bool sample_bytes(uint64_t values, size_t* bytes) {
  if (values > static_cast<uint64_t>(PTRDIFF_MAX) / 2) return false;
  *bytes = static_cast<size_t>(values * 2);
  return true;
}

// Rounds half away from zero (floor(v + 0.5) above 0, ceil(v - 0.5) otherwise)
// and stores into 16 bits, saturating. For |v| < 2^31 - 1 (the callers'
// bound; not NaN): v + 0.5 (or v - 0.5) is the same double sum the floor (or
// ceiling) takes, and its truncation toward zero is that floor (>= 0.5) or
// ceiling (<= -0.5). Without branches, so that the sample loops vectorise.
SARNOVI_PCM_INLINE int16_t round_to_sample(double v) {
  const int32_t r = static_cast<int32_t>(v + (v > 0 ? 0.5 : -0.5));
  return static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

// C conversion of a double to an unsigned 16-bit value: truncation toward
// zero, kept modulo 2^16. Values the conversion cannot represent (negative,
// NaN, 2^63 and above) give 0 instead of undefined behaviour.
inline uint16_t to_u16(double v) {
  if (!(v >= 0.0) || v >= 9.2e18) return 0;
  return static_cast<uint16_t>(static_cast<uint64_t>(v));
}

// The converter's fixed-point steps, shared by its plain kernels
// (converter.cpp) and its coefficient rows (converter_rows.cpp).
// Rounded tap: 32-bit product (at most 32767 x 32768), rounded on bit 13, >> 14.
inline int32_t tap(int32_t c, int16_t x) {
  int32_t t = c * x;
  if (t & (1 << 13)) t += 1 << 13;
  return t >> 14;
}

// One output from its two wing sums: (left + right) >> 2, times the gain in
// 64 bits, + 4096, >> 13, clamped to 16 bits.
inline int16_t combine(int32_t left, int32_t right, uint16_t gain) {
  int64_t v = (static_cast<int64_t>(left) + right) >> 2;
  v = v * gain;
  v = (v + 4096) >> 13;
  return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Derived figures of one conversion.
// Gain of a volume: volume x 13128 truncated to 16 bits (resample's gain).
uint16_t volume_gain(double volume);
// The gain the filter applies: below a factor of 1 the filter is stretched
// over 1 / factor more input samples, so the gain shrinks with the factor
// (gain x factor + 0.5, truncated); from 1 on it is the gain itself.
uint16_t filter_gain(uint16_t gain, double factor);
// History margin Xoff: max(1, 1/factor) x (filterLength + 1) / 2 + 10,
// truncated; saturates at 65535 (a non-positive factor gives 65535) so that
// the history-size refusal catches every tiny factor.
uint16_t history_margin(double factor, uint16_t filterLength);
// Table advance per input sample in 7-bit fixed point: min(256 x factor, 256)
// x 128 + 0.5, truncated.
uint16_t table_step(double factor);
// Position advance per output sample in 15-bit fixed point: 32768 / factor + 0.5.
uint32_t position_step(double factor);
// OBUFFERSIZE: factor x 4096 truncated (the output chunk capacity).
int32_t output_chunk_size(double factor);

}  // namespace sarnovi::pcm
