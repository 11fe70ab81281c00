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

#include "pcm/pcm.h"
#include "pcm/pcm_internal.h"

namespace sarnovi_pcm {

uint16_t filter_gain(double volume, double factor) {
  uint16_t gain = to_u16(volume * kUnityGain);
  // The filter is stretched over 1 / factor more input samples when
  // converting down, so the gain shrinks by the factor.
  if (factor < 1.0) gain = to_u16(gain * factor + 0.5);
  return gain;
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

}  // namespace sarnovi_pcm

namespace {

using sarnovi_pcm::kInputChunk;

// Rounded tap: 32-bit product (at most 32767 x 32768), rounded on bit 13, >> 14.
inline int32_t tap(int32_t c, int16_t x) {
  int32_t t = c * x;
  if (t & (1 << 13)) t += 1 << 13;
  return t >> 14;
}

inline int16_t combine(int32_t left, int32_t right, uint16_t gain) {
  int64_t v = (static_cast<int64_t>(left) + right) >> 2;
  v = v * gain;
  v = (v + 4096) >> 13;
  return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// Down-conversion taps, each formed once per conversion instead of once per
// output sample.
//
// FilterUD reads the wing's coefficients at the table addresses a0, a0 + d,
// a0 + 2d, ... (d = table step, 7 fraction bits) while the index stays below
// the wing's end, and a0 lies in [0, d]: the left wing starts at
// (phase * d) >> 15, the right wing at the same of the mirrored phase, plus d
// when that phase is 0. So the coefficients depend on (wing, a0) alone. The
// cache holds them, filled the first time an a0 occurs, left wings in reverse
// order so that both wings are plain forward dot products over the samples,
// which the compiler vectorises. Each tap is the same 32-bit product, rounded
// on bit 13 and shifted by 14 as before, and the wing sum is an exact integer
// sum (at most 2^16 per tap, far fewer than 2^15 taps), so its order does not
// matter: the output is the same bit for bit.
//
// An interpolated coefficient lies between table[i] and table[i + 1] (the
// difference table holds table[i + 1] - table[i], and the weight is below
// 1), so it fits 16 bits; a value that did not would send that a0 to FilterUD.
class DownTapCache {
 public:
  static constexpr int32_t kUnfilled = -1;
  static constexpr int32_t kUseFilter = -2;

  // False when the buffers cannot be allocated; the caller then uses FilterUD.
  bool init(const int16_t* table, const int16_t* diffs, uint16_t tableLength, bool interpolate,
            uint16_t step) {
    if (step == 0) return false;
    table_ = table;
    diffs_ = diffs;
    length_ = tableLength;
    interpolate_ = interpolate;
    step_ = step;
    // Taps of a wing: at most ceil(tableLength * 128 / step).
    max_taps_ = (static_cast<int32_t>(tableLength) * 128 + step - 1) / step;
    starts_ = static_cast<int32_t>(step) + 1;
    const size_t slots = 2 * static_cast<size_t>(starts_);
    count_.reset(new (std::nothrow) int32_t[slots]);
    coef_.reset(new (std::nothrow) int16_t[slots * static_cast<size_t>(max_taps_)]);
    if (!count_ || !coef_) return false;
    std::fill(count_.get(), count_.get() + slots, kUnfilled);
    return true;
  }

  // Wing sum of FilterUD for table start a0 in [0, step]; wing 0 is the left
  // one (samples x, x - 1, ...), wing 1 the right one (x, x + 1, ...).
  int32_t sum(int wing, int32_t a0, const int16_t* x, int16_t direction) {
    const size_t slot = static_cast<size_t>(wing) * starts_ + static_cast<size_t>(a0);
    int32_t taps = count_[slot];
    if (taps == kUnfilled) taps = fill(wing, a0, slot);
    if (taps == kUseFilter) return filter_sum(wing, a0, x, direction);
    const int16_t* c = coef_.get() + slot * static_cast<size_t>(max_taps_);
    const int16_t* first = wing == 0 ? x - (taps - 1) : x;
    int32_t s = 0;
    for (int32_t k = 0; k < taps; ++k) {
      int32_t t = static_cast<int32_t>(c[k]) * first[k];
      t += t & (1 << 13);  // the rounding of a tap: + 2^13 when bit 13 is set
      s += t >> 14;
    }
    return s;
  }

 private:
  int32_t coefficient(int32_t a) const {
    const int32_t i = a >> 7;
    int32_t c = table_[i];
    if (interpolate_) c += (diffs_[i] * (a & 127)) >> 7;
    return c;
  }

  int32_t end(int wing) const { return wing == 0 ? length_ : length_ - 1; }

  int32_t fill(int wing, int32_t a0, size_t slot) {
    int32_t taps = 0;
    for (int32_t a = a0; (a >> 7) < end(wing); a += step_) ++taps;
    int16_t* c = coef_.get() + slot * static_cast<size_t>(max_taps_);
    int32_t k = 0;
    for (int32_t a = a0; (a >> 7) < end(wing); a += step_, ++k) {
      const int32_t v = coefficient(a);
      if (v < INT16_MIN || v > INT16_MAX) return count_[slot] = kUseFilter;
      c[wing == 0 ? taps - 1 - k : k] = static_cast<int16_t>(v);
    }
    return count_[slot] = taps;
  }

  // FilterUD's own loop, for a start whose coefficients do not fit 16 bits.
  int32_t filter_sum(int wing, int32_t a0, const int16_t* x, int16_t direction) const {
    int32_t s = 0;
    for (int32_t a = a0; (a >> 7) < end(wing); a += step_, x += direction) {
      int32_t t = coefficient(a) * *x;
      if (t & (1 << 13)) t += 1 << 13;
      s += t >> 14;
    }
    return s;
  }

  const int16_t* table_ = nullptr;
  const int16_t* diffs_ = nullptr;
  int32_t length_ = 0;
  bool interpolate_ = false;
  int32_t step_ = 0;
  int32_t max_taps_ = 0;
  int32_t starts_ = 0;
  std::unique_ptr<int32_t[]> count_;
  std::unique_ptr<int16_t[]> coef_;
};

// SrcUD with the wing sums from the cache: the same positions, phases,
// table starts and combination as SrcUD and FilterUD.
int32_t src_ud_cached(DownTapCache& taps, const int16_t* history, int16_t* chunk, double factor,
                      uint32_t* position, uint16_t& consumed, uint16_t count, uint16_t gain) {
  const uint32_t step = sarnovi_pcm::position_step(factor);
  const int32_t d = sarnovi_pcm::table_step(factor);
  const uint32_t start = *position >> 15;
  if (count == 0) {
    consumed = 0;
    return 0;
  }
  for (uint32_t k = 0; k < count; ++k) {
    const int16_t* x = history + (*position >> 15);
    // The phases as FilterUD receives them (16-bit, below 2^15).
    const int32_t lphase = static_cast<int16_t>(*position & 32767);
    const int32_t rphase = static_cast<int16_t>((0u - *position) & 32767);
    const int32_t la = (lphase * d) >> 15;
    const int32_t ra = ((rphase * d) >> 15) + (rphase == 0 ? d : 0);
    const int32_t left = taps.sum(0, la, x, -1);
    const int32_t right = taps.sum(1, ra, x + 1, 1);
    chunk[k] = combine(left, right, gain);
    *position += step;
  }
  consumed = static_cast<uint16_t>((*position >> 15) - start);
  return count;
}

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
  const int32_t margin = sarnovi_pcm::history_margin(factor, sarnovi_pcm::kSmallFilterPeriods);
  mHistorySize = kInputChunk + (margin <= kInputChunk / 2
                                    ? std::max<int32_t>(margin, sarnovi_pcm::kHistorySpare)
                                    : sarnovi_pcm::kHistorySpare);
  const int32_t chunk = sarnovi_pcm::output_chunk_size(factor);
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
  const uint16_t gain = sarnovi_pcm::to_u16(mVolume * sarnovi_pcm::kUnityGain);
  const int32_t n =
      resampleWithFilter(inCount, outCount, in, out, SMALL_FILTER_IMP, SMALL_FILTER_IMPD, gain,
                         sarnovi_pcm::kSmallFilterPeriods, sarnovi_pcm::kSmallFilterLength);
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
  if (mFactor < 1.0) gain = sarnovi_pcm::to_u16(gain * mFactor + 0.5);
  const uint16_t xoff = sarnovi_pcm::history_margin(mFactor, filterLength);
  if (2 * static_cast<int32_t>(xoff) > kInputChunk) refuse_margin(xoff, true);
  DownTapCache taps;
  const bool cached = mFactor < 1.0 && taps.init(table, diffs, tableLength, mInterpolateCoeffs,
                                                 sarnovi_pcm::table_step(mFactor));
  return convertChunks(inCount, outCount, in, out, xoff,
                       [&](const int16_t* history, int16_t* chunk, uint32_t* p, uint16_t& span,
                           uint16_t nout) -> int32_t {
                         if (mFactor >= 1.0) {
                           return SrcUp(history, chunk, mFactor, p, span, nout, tableLength, gain,
                                        table, diffs, mInterpolateCoeffs);
                         }
                         if (cached) {
                           return src_ud_cached(taps, history, chunk, mFactor, p, span, nout, gain);
                         }
                         return SrcUD(history, chunk, mFactor, p, span, nout, tableLength, gain,
                                      table, diffs, mInterpolateCoeffs);
                       });
}

template <typename Kernel>
int32_t aflibConverter::convertChunks(int32_t& inCount, int32_t outCount, const int16_t* in,
                                      int16_t* out, uint16_t xoff, Kernel&& kernel) {
  const int32_t obuf = sarnovi_pcm::output_chunk_size(mFactor);
  // The history must hold the shift's reach (not initialised: no history at all).
  if (mHistory == nullptr || kInputChunk + xoff > mHistorySize) refuse_margin(xoff, false);
  if (mChannelCount < 1) return -1;

  uint16_t span = static_cast<uint16_t>(kInputChunk - 2 * xoff);
  if (mFirstCall) mPosition = static_cast<uint32_t>(xoff) << 15;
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
      nout = sarnovi_pcm::to_u16(room);  // below 0: no room at all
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
  const uint32_t step = sarnovi_pcm::position_step(factor);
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
  const uint32_t step = sarnovi_pcm::position_step(factor);
  const uint16_t d = sarnovi_pcm::table_step(factor);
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
  const uint32_t step = sarnovi_pcm::position_step(factor);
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
      inCount, outCount, in, out, sarnovi_pcm::kLinearMargin,
      [&](const int16_t* history, int16_t* chunk, uint32_t* p, uint16_t& span, uint16_t nout) {
        return SrcLinear(history, chunk, mFactor, p, span, nout);
      });
  if (n >= 0) mFirstCall = false;
  return n;
}
