// aflibConverter: bandlimited interpolation (J. O. Smith) of 16-bit PCM.
//
// Fixed point throughout the conversion:
//   - input position: uint32 with 15 fraction bits (sample index p >> 15);
//   - table address: 7 fraction bits (index a >> 7, interpolation weight a & 127);
//   - a tap is the 32-bit product coefficient x sample, rounded by adding
//     8192 when bit 13 is set and shifted right arithmetically by 14;
//   - the two wing sums are added, shifted right by 2, multiplied by the gain,
//     4096 added, shifted right by 13 and clamped to 16 bits. The gain product
//     is formed in 64 bits: it can pass 2^31 for full-scale input whose signs
//     follow the filter's, and the clamp then gives the bound exactly.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "pcm/converter_rows.h"
#include "pcm/pcm.h"
#include "pcm/pcm_internal.h"

namespace sarnovi::pcm {

uint16_t volume_gain(double volume) { return to_u16(volume * kUnityGain); }

uint16_t filter_gain(uint16_t gain, double factor) {
  return factor < 1.0 ? to_u16(gain * factor + 0.5) : gain;
}

uint16_t history_margin(double factor, uint16_t filterLength) {
  if (!(factor > 0.0)) return 65535;
  const double v = std::max(1.0, 1.0 / factor) * 0.5 * (filterLength + 1) + 10.0;
  return v >= 65535.0 ? 65535 : static_cast<uint16_t>(v);
}

uint16_t table_step(double factor) { return to_u16(std::min(factor * 256.0, 256.0) * 128.0 + 0.5); }

uint32_t position_step(double factor) {
  const double v = (1.0 / factor) * 32768.0 + 0.5;
  if (!(v >= 0.0)) return 0;
  return v >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(v);
}

int32_t output_chunk_size(double factor) {
  const double v = factor * 4096.0;
  if (!(v > 0.0)) return 0;
  return v >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(v);
}

}  // namespace sarnovi::pcm

namespace {

using sarnovi::pcm::combine;
using sarnovi::pcm::kInputChunk;
using sarnovi::pcm::tap;

[[noreturn]] void refuse_margin(int32_t xoff, bool printLine) {
  if (printLine) {
    std::printf("IBUFFERSIZE: %d < 2*Xoff: %d\n", kInputChunk, 2 * xoff);
    std::fflush(stdout);
  }
  throw OnePrintError("IBUFFSIZE (or factor) is too small");
}

}  // namespace

aflibConverter::aflibConverter(bool highQuality, bool linearInterpolation, bool filterInterpolation)
    : mInterpolateCoeffs(filterInterpolation),
      mOptionFlag1(highQuality),
      mOptionFlag2(linearInterpolation) {}

aflibConverter::~aflibConverter() { deleteMemory(); }

void aflibConverter::deleteMemory() {
  if (mHistory == nullptr) return;
  for (int32_t c = 0; c < mChannelCount; ++c) {
    delete[] mHistory[c];
    mHistory[c] = nullptr;
    if (mChunk != nullptr) {
      delete[] mChunk[c];
      mChunk[c] = nullptr;
    }
  }
  delete[] mHistory;
  delete[] mChunk;
  mHistory = nullptr;
  mChunk = nullptr;
}

void aflibConverter::initialize(double factor, int32_t channels, double volume) {
  deleteMemory();
  mFactor = factor;
  mChannelCount = channels < 0 ? 0 : channels;
  mVolume = volume;
  mFirstCall = true;
  // 4096 samples of input plus the margin the factor needs, at least 256
  // spare: the history shift reads up to index 4096 + Xoff - 1. Factors whose
  // margin exceeds 2048 are refused by resample, so they get no larger buffer.
  const int32_t margin = sarnovi::pcm::history_margin(factor, sarnovi::pcm::kSmallFilterPeriods);
  mHistorySize = kInputChunk + (margin <= kInputChunk / 2
                                    ? std::max<int32_t>(margin, sarnovi::pcm::kHistorySpare)
                                    : sarnovi::pcm::kHistorySpare);
  const int32_t chunk = sarnovi::pcm::output_chunk_size(factor);
  // Entries start null so that deleteMemory can release a partial set if an
  // allocation throws.
  mHistory = new int16_t*[mChannelCount]();
  mChunk = new int16_t*[mChannelCount]();
  for (int32_t c = 0; c < mChannelCount; ++c) {
    mHistory[c] = new int16_t[mHistorySize]();
    mChunk[c] = new int16_t[chunk];
  }
}

int32_t aflibConverter::err_ret(const char* /*text*/) { return -1; }

int32_t aflibConverter::resample(int32_t& inCount, int32_t outCount, const int16_t* in,
                                 int16_t* out) {
  const uint16_t gain = sarnovi::pcm::volume_gain(mVolume);
  const int32_t n =
      resampleWithFilter(inCount, outCount, in, out, SMALL_FILTER_IMP, SMALL_FILTER_IMPD, gain,
                         sarnovi::pcm::kSmallFilterPeriods, sarnovi::pcm::kSmallFilterLength);
  mFirstCall = false;
  return n;
}

int32_t aflibConverter::readData(int32_t inCount, const int16_t* in, int16_t** history,
                                 int32_t size, int32_t writePos, bool first) {
  if (first) mReadCount = 0;
  const int32_t before = mReadCount;
  int32_t n = size - writePos;
  if (n > inCount - mReadCount) n = inCount - mReadCount;
  for (int32_t c = 0; c < mChannelCount; ++c) {
    if (n > 0) {
      std::memcpy(history[c] + writePos, in + static_cast<size_t>(c) * inCount + mReadCount,
                  static_cast<size_t>(n) * sizeof(int16_t));
    }
  }
  mReadCount += n;
  if (mReadCount < inCount) return 0;
  // The final input is in: everything after it reads as zeros, not as older
  // input left over from earlier chunks.
  const int32_t tail = writePos + std::max<int32_t>(n, 0);
  for (int32_t c = 0; c < mChannelCount; ++c) {
    if (tail < mHistorySize) std::fill(history[c] + tail, history[c] + mHistorySize, int16_t{0});
  }
  return inCount - 1 + writePos - before;  // history index of the final input sample
}

int32_t aflibConverter::resampleWithFilter(int32_t& inCount, int32_t outCount, const int16_t* in,
                                           int16_t* out, const int16_t* table, const int16_t* diffs,
                                           uint16_t gain, uint16_t filterLength,
                                           uint16_t tableLength) {
  gain = sarnovi::pcm::filter_gain(gain, mFactor);
  const uint16_t xoff = sarnovi::pcm::history_margin(mFactor, filterLength);
  if (2 * static_cast<int32_t>(xoff) > kInputChunk) refuse_margin(xoff, true);
  // Down-conversion takes the coefficient rows (converter_rows.h) wherever
  // they cover a chunk, SrcUD elsewhere; both give the same samples.
  sarnovi::pcm::DownTapCache taps;
  const uint32_t positionStep = sarnovi::pcm::position_step(mFactor);
  const uint16_t tableStep = sarnovi::pcm::table_step(mFactor);
  // Rows are formed all at once when the phase moves and the outputs (one
  // row each, about tableStep rows) are enough to reach most of them; one at
  // a time otherwise.
  const bool formAll = (positionStep & 32767) != 0 && outCount > tableStep;
  const bool cached = mFactor < 1.0 && sarnovi::pcm::g_converter_rows &&
                      taps.init(table, diffs, tableLength, mInterpolateCoeffs, tableStep,
                                mHistorySize, sarnovi::pcm::output_chunk_size(mFactor), formAll);
  return convertChunks(inCount, outCount, in, out, xoff,
                       [&](const int16_t* history, int16_t* chunk, uint32_t* p, uint16_t& span,
                           uint16_t nout) -> int32_t {
                         if (mFactor >= 1.0) {
                           return SrcUp(history, chunk, mFactor, p, span, nout, tableLength, gain,
                                        table, diffs, mInterpolateCoeffs);
                         }
                         if (cached && taps.covers(*p, nout, positionStep)) {
                           return sarnovi::pcm::src_ud_cached(taps, history, chunk, mFactor, p,
                                                              span, nout, gain);
                         }
                         return SrcUD(history, chunk, mFactor, p, span, nout, tableLength, gain,
                                      table, diffs, mInterpolateCoeffs);
                       });
}

template <typename Kernel>
int32_t aflibConverter::convertChunks(int32_t& inCount, int32_t outCount, const int16_t* in,
                                      int16_t* out, uint16_t xoff, Kernel&& kernel) {
  const int32_t obuf = sarnovi::pcm::output_chunk_size(mFactor);
  // The history must hold the shift's reach (not initialised: no history at all).
  if (mHistory == nullptr || kInputChunk + xoff > mHistorySize) refuse_margin(xoff, false);
  if (mChannelCount < 1) return -1;

  uint16_t span = static_cast<uint16_t>(kInputChunk - 2 * xoff);
  if (!mFirstCall && mPositionMargin != xoff) {
    // The position and history come from the other path, whose margin
    // differs: continuing would read before the start of the history (a
    // larger margin) or skip input (a smaller one). Start afresh instead.
    for (int32_t c = 0; c < mChannelCount; ++c)
      std::fill(mHistory[c], mHistory[c] + mHistorySize, int16_t{0});
    mFirstCall = true;
  }
  if (mFirstCall) mPosition = static_cast<uint32_t>(xoff) << 15;
  mPositionMargin = xoff;
  int32_t writePos = xoff;
  int32_t last = 0;  // history index of the final input sample, 0 while input remains
  bool first = true;
  int32_t total = 0;
  int32_t consumed = 0;
  const double margin = 2.0 * xoff * mFactor;

  for (;;) {
    if (last == 0) {
      last = readData(inCount, in, mHistory, kInputChunk, writePos, first);
      first = false;
      // Only the pass that has just read the final input limits the span.
      if (last != 0 && last - xoff < span) {
        span = static_cast<uint16_t>(last - xoff);
        if (span == 0) break;
      }
    }

    const double room = obuf - margin;
    uint16_t nout;
    if (static_cast<double>(outCount - total) > room) {
      nout = sarnovi::pcm::to_u16(room);  // below 0: no room at all
    } else {
      nout = static_cast<uint16_t>(outCount - total);
    }
    // A factor that is not a number makes the room test above false, and nout
    // would then exceed the chunk buffer: refuse before writing into it.
    if (nout > obuf) throw OnePrintError("Output array overflow");

    uint32_t p = mPosition;
    for (int32_t c = 0; c < mChannelCount; ++c) {
      p = mPosition;
      nout = static_cast<uint16_t>(kernel(mHistory[c], mChunk[c], &p, span, nout));
    }
    mPosition = p - (static_cast<uint32_t>(span) << 15);
    if (last != 0) {
      last = last - static_cast<uint16_t>(xoff + span);
      if (last == 0) last = 1;
    }
    total += nout;
    if (total > outCount) {
      nout = static_cast<uint16_t>(outCount + nout - total);
      total = outCount;
    }
    if (nout > obuf) throw OnePrintError("Output array overflow");
    // A chunk of nothing while output is still owed would repeat forever.
    if (nout == 0 && total < outCount) return -1;

    const int32_t keep = xoff + kInputChunk - span;
    for (int32_t c = 0; c < mChannelCount; ++c) {
      std::memcpy(out + static_cast<size_t>(c) * outCount + (total - nout), mChunk[c],
                  static_cast<size_t>(nout) * sizeof(int16_t));
      if (keep > 0) {
        std::memmove(mHistory[c], mHistory[c] + span, static_cast<size_t>(keep) * sizeof(int16_t));
      }
    }
    consumed += span;
    writePos = static_cast<uint16_t>(kInputChunk - span);
    if (total >= outCount) break;
  }
  inCount = consumed;
  return total;
}

int32_t aflibConverter::SrcUp(const int16_t* history, int16_t* chunk, double factor,
                              uint32_t* position, uint16_t& consumed, uint16_t count,
                              uint16_t tableLength, uint16_t gain, const int16_t* table,
                              const int16_t* diffs, bool interpolate) {
  const uint32_t step = sarnovi::pcm::position_step(factor);
  const uint32_t start = *position >> 15;
  if (count == 0) {
    consumed = 0;
    return 0;
  }
  for (uint32_t k = 0; k < count; ++k) {
    const int16_t* x = history + (*position >> 15);
    const int32_t left = FilterUp(table, diffs, tableLength, interpolate, x,
                                  static_cast<int16_t>(*position & 32767), -1);
    const int32_t right = FilterUp(table, diffs, tableLength, interpolate, x + 1,
                                   static_cast<int16_t>((0u - *position) & 32767), 1);
    chunk[k] = combine(left, right, gain);
    *position += step;
  }
  consumed = static_cast<uint16_t>((*position >> 15) - start);
  return count;
}

int32_t aflibConverter::SrcUD(const int16_t* history, int16_t* chunk, double factor,
                              uint32_t* position, uint16_t& consumed, uint16_t count,
                              uint16_t tableLength, uint16_t gain, const int16_t* table,
                              const int16_t* diffs, bool interpolate) {
  const uint32_t step = sarnovi::pcm::position_step(factor);
  const uint16_t d = sarnovi::pcm::table_step(factor);
  const uint32_t start = *position >> 15;
  if (count == 0) {
    consumed = 0;
    return 0;
  }
  for (uint32_t k = 0; k < count; ++k) {
    const int16_t* x = history + (*position >> 15);
    const int32_t left = FilterUD(table, diffs, tableLength, interpolate, x,
                                  static_cast<int16_t>(*position & 32767), -1, d);
    const int32_t right = FilterUD(table, diffs, tableLength, interpolate, x + 1,
                                   static_cast<int16_t>((0u - *position) & 32767), 1, d);
    chunk[k] = combine(left, right, gain);
    *position += step;
  }
  consumed = static_cast<uint16_t>((*position >> 15) - start);
  return count;
}

int32_t aflibConverter::FilterUp(const int16_t* table, const int16_t* diffs, uint16_t tableLength,
                                 bool interpolate, const int16_t* x, int16_t phase, int16_t step) {
  int32_t i = phase >> 7;
  const int32_t a = phase & 127;
  int32_t end = tableLength;
  if (step == 1) {
    end = tableLength - 1;
    if (phase == 0) i += 256;  // the centre tap belongs to the left wing
  }
  int32_t sum = 0;
  while (i < end) {
    int32_t c = table[i];
    if (interpolate) c += (diffs[i] * a) >> 7;
    sum += tap(c, *x);
    i += 256;
    x += step;
  }
  return sum;
}

int32_t aflibConverter::FilterUD(const int16_t* table, const int16_t* diffs, uint16_t tableLength,
                                 bool interpolate, const int16_t* x, int16_t phase, int16_t step,
                                 uint16_t tableStep) {
  // phase < 2^15 and tableStep <= 2^15: the product stays below 2^30.
  int32_t a = (static_cast<int32_t>(phase) * tableStep) >> 15;
  int32_t end = tableLength;
  if (step == 1) {
    end = tableLength - 1;
    if (phase == 0) a += tableStep;
  }
  int32_t sum = 0;
  while ((a >> 7) < end) {
    const int32_t i = a >> 7;
    int32_t c = table[i];
    if (interpolate) c += (diffs[i] * (a & 127)) >> 7;
    sum += tap(c, *x);
    a += tableStep;
    x += step;
  }
  return sum;
}

int32_t aflibConverter::SrcLinear(const int16_t* history, int16_t* chunk, double factor,
                                  uint32_t* position, uint16_t& consumed, uint16_t count) {
  const uint32_t step = sarnovi::pcm::position_step(factor);
  const uint32_t start = *position >> 15;
  if (count == 0) {
    consumed = 0;
    return 0;
  }
  for (uint32_t k = 0; k < count; ++k) {
    const int16_t* x = history + (*position >> 15);
    const int32_t frac = static_cast<int32_t>(*position & 32767);
    // Weights sum to 2^15; the weighted sum stays within 2^30.
    const int32_t v = x[0] * (32768 - frac) + x[1] * frac;
    chunk[k] = static_cast<int16_t>(std::clamp<int32_t>((v + 16384) >> 15, -32768, 32767));
    *position += step;
  }
  consumed = static_cast<uint16_t>((*position >> 15) - start);
  return count;
}

int32_t aflibConverter::resampleFast(int32_t& inCount, int32_t outCount, const int16_t* in,
                                     int16_t* out) {
  // The chunk loop of the filter path with a margin of 10 samples.
  const int32_t n = convertChunks(
      inCount, outCount, in, out, sarnovi::pcm::kLinearMargin,
      [&](const int16_t* history, int16_t* chunk, uint32_t* p, uint16_t& span, uint16_t nout) {
        return SrcLinear(history, chunk, mFactor, p, span, nout);
      });
  if (n >= 0) mFirstCall = false;
  return n;
}
