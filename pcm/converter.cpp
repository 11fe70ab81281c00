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

// Rounded tap as the cached kernel forms it: (t + 2^13) >> 14 equals the
// rounding of tap(). With t = 2^14 q + r, 0 <= r < 2^14: when bit 13 is set
// both add 2^13; when it is clear r + 2^13 < 2^14 does not carry into bit 14,
// so both give q. |t| <= 2^30, so t + 2^13 cannot overflow.
inline int32_t rounded_tap(int32_t c, int32_t x) { return (c * x + (1 << 13)) >> 14; }

// Outputs ahead whose rows are prefetched.
constexpr uint32_t kPrefetchAhead = 4;

// Starts loading a row of n coefficients ahead of its use: the first, middle
// and last entries reach every cache line of a row that spans three or fewer
// (a 16-byte aligned row of up to 144 bytes).
inline void prefetch_row(const int16_t* row, int32_t n) {
  __builtin_prefetch(row);
  __builtin_prefetch(row + n / 2);
  __builtin_prefetch(row + n - 1);
}

// Rows are whole blocks of 8 taps (one 128-bit vector of 16-bit values).
constexpr int32_t kBlock = 8;

// Sum of the rounded taps of one output: n coefficients c (n a multiple of
// kBlock) against n consecutive samples x. Coefficients outside the wings
// are 0 and add 0. Every tap is at most 2^16 in magnitude and init() keeps
// the taps of both wings below 2^14, so every partial sum lies within 2^30
// whatever the order of the additions: the result is the exact sum of the
// left and the right wing sums, and the compiler may keep it in vector lanes.
inline int32_t window_sum(const int16_t* c, const int16_t* x, int32_t n) {
  if (n < kBlock || n % kBlock != 0) __builtin_unreachable();
  int32_t s = 0;
  for (int32_t k = 0; k < n; ++k) s += rounded_tap(c[k], x[k]);
  return s;
}

// window_sum() of two outputs at once (one loop, shared loop work).
inline void window_sums(const int16_t* c0, const int16_t* x0, const int16_t* c1, const int16_t* x1,
                        int32_t n, int32_t* sums) {
  if (n < kBlock || n % kBlock != 0) __builtin_unreachable();
  int32_t s0 = 0;
  int32_t s1 = 0;
  for (int32_t k = 0; k < n; ++k) {
    s0 += rounded_tap(c0[k], x0[k]);
    s1 += rounded_tap(c1[k], x1[k]);
  }
  sums[0] = s0;
  sums[1] = s1;
}

// window_sums() of two outputs with the same coefficients.
inline void window_sums_one_row(const int16_t* c, const int16_t* x0, const int16_t* x1, int32_t n,
                                int32_t* sums) {
  if (n < kBlock || n % kBlock != 0) __builtin_unreachable();
  int32_t s0 = 0;
  int32_t s1 = 0;
  for (int32_t k = 0; k < n; ++k) {
    s0 += rounded_tap(c[k], x0[k]);
    s1 += rounded_tap(c[k], x1[k]);
  }
  sums[0] = s0;
  sums[1] = s1;
}

// combine() of a left and a right wing sum given as their exact sum.
inline int16_t combine_sum(int32_t sum, uint16_t gain) {
  int64_t v = static_cast<int64_t>(sum) >> 2;
  v = v * gain;
  v = (v + 4096) >> 13;
  return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// Down-conversion coefficients, each formed once per conversion instead of
// once per output sample.
//
// FilterUD reads a wing's coefficients at the table addresses a0, a0 + d,
// a0 + 2d, ... (d = table step, 7 fraction bits) while the address stays
// below the wing's end: tableLength * 128 for the left wing (samples x, x - 1,
// ...), (tableLength - 1) * 128 for the right one (x + 1, x + 2, ...). The
// left wing starts at la = (l * d) >> 15 for the phase l, the right one at
// ra = (r * d) >> 15 for the mirrored phase r = 2^15 - l, plus d when r is 0.
// For l = 0 that is ra = d = d - la; otherwise ra = d - ceil(l * d / 2^15),
// which is d - la when l * d is a multiple of 2^15 and d - 1 - la when not.
// So an output's coefficients depend on la and on which of the two pairs it
// has, and a row holds all of them against the consecutive samples
// x - (lead - 1) .. x + (width - lead): the left wing reversed, ending at x,
// then the right wing, with zeros around. Rows of the first pair are indexed
// by la in [0, d - 1]; pairs of the second kind have l * d a multiple of 2^15,
// so la = l * d / 2^15 is a multiple of q = d / g (g the largest power of two
// dividing d) and below d, and their rows are indexed by la / q in [0, g - 1].
// Rows are formed the first time they occur, or all of the first kind at
// once when the outputs reach most of them.
//
// With interpolation a coefficient is table[i] + ((diffs[i] * w) >> 7), w in
// [0, 127]: the added term lies between 0 and diffs[i] inclusive, so the
// coefficient lies between table[i] and table[i] + diffs[i]. init() checks
// that every table[i] + diffs[i] fits 16 bits, hence every coefficient does.
class DownTapCache {
 public:
  // row_offset() of a pair that no row holds (none with the tables' rules).
  static constexpr int32_t kNoRow = -1;

  // False when the buffers cannot be allocated, a coefficient might not fit
  // 16 bits or the factor needs more taps than the 32-bit sums allow; the
  // caller then uses FilterUD.
  bool init(const int16_t* table, const int16_t* diffs, uint16_t tableLength, bool interpolate,
            uint16_t step, int32_t historySize, int32_t chunkSize, bool formAll) {
    if (step == 0 || tableLength < 1 || historySize < 1 || chunkSize < 1) return false;
    if (interpolate) {
      for (int32_t i = 0; i < tableLength; ++i) {
        const int32_t far = table[i] + diffs[i];
        if (far < INT16_MIN || far > INT16_MAX) return false;
      }
    }
    table_ = table;
    diffs_ = diffs;
    end_ = static_cast<int32_t>(tableLength) * 128;
    interpolate_ = interpolate;
    step_ = step;
    history_size_ = historySize;
    chunk_size_ = chunkSize;
    // Taps of a wing: at most ceil(tableLength * 128 / step).
    max_taps_ = (end_ + step - 1) / step;
    // Both wings' taps (each at most 2^16 in magnitude) must sum within 2^30.
    if (max_taps_ >= (1 << 13)) return false;
    lead_ = (max_taps_ + 3) / 4 * 4;
    width_ = (lead_ + max_taps_ + kBlock - 1) / kBlock * kBlock;
    second_ = step_ & -step_;
    q_ = step_ / second_;
    const size_t rows = static_cast<size_t>(step_) + static_cast<size_t>(second_);
    offset_.reset(new (std::nothrow) int32_t[rows]);
    coef_.reset(new (std::nothrow) int16_t[rows * static_cast<size_t>(width_)]);
    chunk_rows_.reset(new (std::nothrow)
                          int32_t[static_cast<size_t>(chunkSize) + kPrefetchAhead + 1]);
    if (!offset_ || !coef_ || !chunk_rows_) return false;
    std::fill(offset_.get(), offset_.get() + rows, -1);
    if (formAll) fill_all();
    return true;
  }

  // Whether a chunk of count outputs from position can take the rows: at
  // most chunk size outputs, positions that do not wrap, and every window
  // x - (lead - 1) .. x + (width - lead) inside the history. The left wing
  // reads down to x - (max_taps - 1) and the right one up to x + max_taps,
  // both inside the window, so where the window fits, FilterUD's reads do.
  bool covers(uint32_t position, uint16_t count, uint32_t step) const {
    if (count == 0) return true;
    if (count > chunk_size_) return false;
    const uint64_t last = position + static_cast<uint64_t>(count - 1) * step;
    if (last > UINT32_MAX) return false;
    const int64_t first_x = position >> 15;
    const int64_t last_x = static_cast<int64_t>(last >> 15);
    return first_x >= lead_ - 1 && last_x + (width_ - lead_) < history_size_;
  }

  int32_t width() const { return width_; }
  int32_t lead() const { return lead_; }
  const int16_t* rows() const { return coef_.get(); }
  // Room for the row offsets of one chunk: count + kPrefetchAhead + 1.
  int32_t* chunk_rows() { return chunk_rows_.get(); }

  // Offset in rows() of the row of the table starts (la, ra), formed first,
  // or kNoRow.
  int32_t row_offset(int32_t la, int32_t ra) {
    if (ra == step_ - 1 - la && la >= 0) {
      const int32_t off = offset_[la];
      return off >= 0 ? off : fill(la, ra, la);
    }
    return second_kind(la, ra);
  }

  // A wing sum as FilterUD forms it, for an output without a row.
  int32_t filter_sum(int wing, int32_t a0, const int16_t* x) const {
    const int32_t limit = wing == 0 ? end_ : end_ - 128;
    const int32_t direction = wing == 0 ? -1 : 1;
    int32_t s = 0;
    for (int32_t a = a0; a < limit; a += step_, x += direction) s += tap(coefficient(a), *x);
    return s;
  }

 private:
  int32_t coefficient(int32_t a) const {
    const int32_t i = a >> 7;
    int32_t c = table_[i];
    if (interpolate_) c += (diffs_[i] * (a & 127)) >> 7;
    return c;
  }

  __attribute__((noinline)) int32_t second_kind(int32_t la, int32_t ra) {
    if (ra != step_ - la || la < 0 || la % q_ != 0 || la / q_ >= second_) return kNoRow;
    const int32_t slot = step_ + la / q_;
    const int32_t off = offset_[slot];
    return off >= 0 ? off : fill(la, ra, slot);
  }

  // Forms the row of (la, ra) in slot.
  __attribute__((noinline)) int32_t fill(int32_t la, int32_t ra, int32_t slot) {
    const int32_t off = slot * width_;
    int16_t* row = coef_.get() + off;
    zero_blocks(row);
    int32_t k = 0;
    for (int32_t a = la; a < end_; a += step_)
      row[lead_ - 1 - k++] = static_cast<int16_t>(coefficient(a));
    k = 0;
    for (int32_t a = ra; a < end_ - 128; a += step_)
      row[lead_ + k++] = static_cast<int16_t>(coefficient(a));
    offset_[slot] = off;
    return off;
  }

  // Forms every row of the first kind at once, kTile table starts a0 at a
  // time. Tap k of a0 has the address a0 + k * d, which row a0 holds in its
  // left part and row d - 1 - a0 (whose right wing starts at a0) in its
  // right part, where addresses from (tableLength - 1) * 128 on are 0. For
  // consecutive a0 these addresses are consecutive, so a tile's coefficients
  // of tap k come from one or two runs of a common table index
  // (coefficients()), four taps at a time; they go to the left parts, then,
  // with the right wing's end applied, to the right parts. Addresses past the
  // table give the zeros.
  void fill_all() {
    constexpr int32_t kTile = 64;
    constexpr int32_t kTaps = 4;  // lead and width - lead are multiples of 4
    const int32_t right_end = end_ - 128;
    const int32_t taps = std::max(lead_, width_ - lead_);
    int16_t v[kTaps][kTile];
    for (int32_t base = 0; base < step_; base += kTile) {
      const int32_t m = std::min(kTile, step_ - base);
      int16_t* left = coef_.get() + static_cast<size_t>(base) * static_cast<size_t>(width_);
      // row d - 1 - base, then the rows below it
      int16_t* right =
          coef_.get() + static_cast<size_t>(step_ - 1 - base) * static_cast<size_t>(width_);
      for (int32_t k = 0; k < taps; k += kTaps) {
        for (int32_t t = 0; t < kTaps; ++t) coefficients(base + (k + t) * step_, m, end_, v[t]);
        if (k < lead_) {
          for (int32_t j = 0; j < m; ++j) {
            // taps k + 3 .. k at positions lead - 4 - k .. lead - 1 - k
            const int16_t q[kTaps] = {v[3][j], v[2][j], v[1][j], v[0][j]};
            std::memcpy(left + j * width_ + lead_ - kTaps - k, q, sizeof q);
          }
        }
        if (k < width_ - lead_) {
          for (int32_t t = 0; t < kTaps; ++t) {
            const int32_t from = right_end - (base + (k + t) * step_);  // first j past the end
            for (int32_t j = std::max(from, 0); j < m; ++j) v[t][j] = 0;
          }
          for (int32_t j = 0; j < m; ++j) {
            const int16_t q[kTaps] = {v[0][j], v[1][j], v[2][j], v[3][j]};
            std::memcpy(right - j * width_ + lead_ + k, q, sizeof q);
          }
        }
      }
    }
    for (int32_t a0 = 0; a0 < step_; ++a0) offset_[a0] = a0 * width_;
  }

  // v[j] = coefficient(a + j) for j < m, 0 from limit (a multiple of 128) on.
  void coefficients(int32_t a, int32_t m, int32_t limit, int16_t* v) const {
    int32_t j = 0;
    while (j < m && a + j < limit) {
      const int32_t addr = a + j;
      const int32_t i = addr >> 7;
      const int32_t f0 = addr & 127;
      // The run of index i ends at a multiple of 128, so at limit at the latest.
      const int32_t run = std::min(m - j, 128 - f0);
      const int32_t t = table_[i];
      const int32_t df = interpolate_ ? diffs_[i] : 0;  // 0: (0 * w) >> 7 adds nothing
      for (int32_t r = 0; r < run; ++r) v[j + r] = static_cast<int16_t>(t + ((df * (f0 + r)) >> 7));
      j += run;
    }
    for (; j < m; ++j) v[j] = 0;
  }

  void zero_blocks(int16_t* row) const {
    static constexpr int16_t kZeros[kBlock] = {};
    for (int32_t b = 0; b < width_; b += kBlock) std::memcpy(row + b, kZeros, sizeof kZeros);
  }

  const int16_t* table_ = nullptr;
  const int16_t* diffs_ = nullptr;
  int32_t end_ = 0;  // first address past the table: tableLength * 128
  bool interpolate_ = false;
  int32_t step_ = 0;
  int32_t history_size_ = 0;
  int32_t chunk_size_ = 0;
  int32_t max_taps_ = 0;
  int32_t lead_ = 0;                   // window entries up to and including x: the left wing
  int32_t width_ = 0;                  // window entries in all
  int32_t second_ = 0;                 // g: rows of the second kind
  int32_t q_ = 0;                      // d / g
  std::unique_ptr<int32_t[]> offset_;  // per row: offset in coef_, -1 until formed
  std::unique_ptr<int16_t[]> coef_;    // d rows of the first kind, then g of the second
  std::unique_ptr<int32_t[]> chunk_rows_;
};

// Table starts of the left and the right wing at position p, as FilterUD
// forms them from the phases it receives (below 2^15) and the table step d.
inline int32_t left_start(uint32_t p, int32_t d) {
  return (static_cast<int32_t>(p & 32767) * d) >> 15;
}
inline int32_t right_start(uint32_t p, int32_t d) {
  const int32_t rphase = static_cast<int32_t>((0u - p) & 32767);
  return ((rphase * d) >> 15) + (rphase == 0 ? d : 0);
}

// One output without a row: FilterUD's two wing sums.
int16_t filtered_output(const DownTapCache& taps, const int16_t* history, uint32_t p, int32_t d,
                        uint16_t gain) {
  const int32_t xi = static_cast<int32_t>(p >> 15);
  const int32_t left = taps.filter_sum(0, left_start(p, d), history + xi);
  const int32_t right = taps.filter_sum(1, right_start(p, d), history + xi + 1);
  return combine_sum(left + right, gain);
}

// The outputs of a chunk whose rows are all held: offs[k] is the offset of
// output k's row, for k < count + kPrefetchAhead + 1. With Prefetch false
// all outputs have the same row, and nothing is prefetched. Returns the
// position after the chunk.
template <bool Prefetch>
uint32_t sums_of_chunk(const int16_t* rows, const int32_t* offs, const int16_t* history,
                       int32_t back, int32_t n, int16_t* chunk, uint32_t p, uint32_t step,
                       uint32_t count, uint16_t gain) {
  uint32_t k = 0;
  for (; k + 1 < count; k += 2, p += 2 * step) {
    const int32_t x0 = static_cast<int32_t>(p >> 15);
    const int32_t x1 = static_cast<int32_t>((p + step) >> 15);
    if (Prefetch) {
      prefetch_row(rows + offs[k + kPrefetchAhead], n);
      prefetch_row(rows + offs[k + kPrefetchAhead + 1], n);
    }
    int32_t sums[2];
    if (Prefetch) {
      window_sums(rows + offs[k], history + (x0 - back), rows + offs[k + 1], history + (x1 - back),
                  n, sums);
    } else {
      // One row for the whole chunk: its coefficients are loaded once for both.
      window_sums_one_row(rows + offs[k], history + (x0 - back), history + (x1 - back), n, sums);
    }
    chunk[k] = combine_sum(sums[0], gain);
    chunk[k + 1] = combine_sum(sums[1], gain);
  }
  if (k < count) {
    const int32_t xi = static_cast<int32_t>(p >> 15);
    chunk[k] = combine_sum(window_sum(rows + offs[k], history + (xi - back), n), gain);
    p += step;
  }
  return p;
}

// SrcUD with the wing sums from the cache: the same positions, phases,
// table starts and combination as SrcUD and FilterUD. The caller has checked
// taps.covers() for this chunk, so every window lies inside the history.
int32_t src_ud_cached(DownTapCache& taps, const int16_t* history, int16_t* chunk, double factor,
                      uint32_t* position, uint16_t& consumed, uint16_t count, uint16_t gain) {
  const uint32_t step = sarnovi_pcm::position_step(factor);
  const int32_t d = sarnovi_pcm::table_step(factor);
  const uint32_t start = *position >> 15;
  if (count == 0) {
    consumed = 0;
    return 0;
  }
  uint32_t p = *position;
  const int16_t* rows = taps.rows();
  const int32_t n = taps.width();
  const int32_t back = taps.lead() - 1;  // the window of x starts at history[x - back]
  int32_t* offs = taps.chunk_rows();
  bool all_rows = true;
  if ((step & 32767) == 0) {
    // A whole number of input samples per output: every output of the chunk
    // has the same phases, hence the same row.
    const int32_t off = taps.row_offset(left_start(p, d), right_start(p, d));
    for (uint32_t k = 0; k < count + kPrefetchAhead + 1; ++k) offs[k] = off;
    all_rows = off != DownTapCache::kNoRow;
  } else {
    for (uint32_t k = 0; k < count; ++k, p += step) {
      offs[k] = taps.row_offset(left_start(p, d), right_start(p, d));
      all_rows = all_rows && offs[k] != DownTapCache::kNoRow;
    }
    // Entries past the chunk only steer prefetches.
    for (uint32_t k = count; k < count + kPrefetchAhead + 1; ++k) offs[k] = offs[0];
    p = *position;
  }
  if (!all_rows) {
    for (uint32_t k = 0; k < count; ++k, p += step) {
      const int32_t xi = static_cast<int32_t>(p >> 15);
      chunk[k] = offs[k] == DownTapCache::kNoRow
                     ? filtered_output(taps, history, p, d, gain)
                     : combine_sum(window_sum(rows + offs[k], history + (xi - back), n), gain);
    }
  } else if ((step & 32767) == 0) {
    p = sums_of_chunk<false>(rows, offs, history, back, n, chunk, p, step, count, gain);
  } else {
    p = sums_of_chunk<true>(rows, offs, history, back, n, chunk, p, step, count, gain);
  }
  *position = p;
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
  const uint32_t positionStep = sarnovi_pcm::position_step(mFactor);
  const uint16_t tableStep = sarnovi_pcm::table_step(mFactor);
  // Rows are formed all at once when the phase moves and the outputs (one
  // row each, about tableStep rows) are enough to reach most of them; one at
  // a time otherwise.
  const bool formAll = (positionStep & 32767) != 0 && outCount > tableStep;
  const bool cached =
      mFactor < 1.0 && taps.init(table, diffs, tableLength, mInterpolateCoeffs, tableStep,
                                 mHistorySize, sarnovi_pcm::output_chunk_size(mFactor), formAll);
  return convertChunks(inCount, outCount, in, out, xoff,
                       [&](const int16_t* history, int16_t* chunk, uint32_t* p, uint16_t& span,
                           uint16_t nout) -> int32_t {
                         if (mFactor >= 1.0) {
                           return SrcUp(history, chunk, mFactor, p, span, nout, tableLength, gain,
                                        table, diffs, mInterpolateCoeffs);
                         }
                         if (cached && taps.covers(*p, nout, positionStep)) {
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
