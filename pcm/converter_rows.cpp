// The down-conversion's coefficient rows (converter_rows.h): each output's
// window sum as one forward dot product over the history, with every
// coefficient formed once per conversion. The plain kernels, SrcUD and
// FilterUD, are in converter.cpp; the rows give the same samples.
#include "pcm/converter_rows.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pcm/pcm_internal.h"

namespace sarnovi::pcm {

bool g_converter_rows = true;

namespace {

// Rounded tap as the cached kernel forms it: (t + 2^13) >> 14 equals the
// rounding of tap(). With t = 2^14 q + r, 0 <= r < 2^14: when bit 13 is set
// both add 2^13; when it is clear r + 2^13 < 2^14 does not carry into bit 14,
// so both give q. |t| <= 2^30, so t + 2^13 cannot overflow.
inline int32_t rounded_tap(int32_t c, int32_t x) { return (c * x + (1 << 13)) >> 14; }

// Starts loading a row of n coefficients ahead of its use: the first, middle
// and last entries reach every cache line of a row that spans three or fewer
// (a 16-byte aligned row of up to 144 bytes).
inline void prefetch_row(const int16_t* row, int32_t n) {
  __builtin_prefetch(row);
  __builtin_prefetch(row + n / 2);
  __builtin_prefetch(row + n - 1);
}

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

// Table starts of the left and the right wing at position p, as FilterUD
// forms them from the phases it receives (below 2^15) and the table step d.
inline int32_t left_start(uint32_t p, int32_t d) {
  return (static_cast<int32_t>(p & 32767) * d) >> 15;
}
inline int32_t right_start(uint32_t p, int32_t d) {
  const int32_t rphase = static_cast<int32_t>((0u - p) & 32767);
  return ((rphase * d) >> 15) + (rphase == 0 ? d : 0);
}

}  // namespace

bool DownTapCache::init(const int16_t* table, const int16_t* diffs, uint16_t tableLength,
                        bool interpolate, uint16_t step, int32_t historySize, int32_t chunkSize,
                        bool formAll) {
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

int32_t DownTapCache::filter_sum(int wing, int32_t a0, const int16_t* x) const {
  const int32_t limit = wing == 0 ? end_ : end_ - 128;
  const int32_t direction = wing == 0 ? -1 : 1;
  int32_t s = 0;
  for (int32_t a = a0; a < limit; a += step_, x += direction) s += tap(coefficient(a), *x);
  return s;
}

__attribute__((noinline)) int32_t DownTapCache::second_kind(int32_t la, int32_t ra) {
  if (ra != step_ - la || la < 0 || la % q_ != 0 || la / q_ >= second_) return kNoRow;
  const int32_t slot = step_ + la / q_;
  const int32_t off = offset_[slot];
  return off >= 0 ? off : fill(la, ra, slot);
}

bool DownTapCache::row_offsets(uint32_t p, uint32_t step, uint32_t count, int32_t* offs) {
  // Fields in locals: the stores to offs could otherwise alias them.
  const int32_t d = step_;
  const int32_t* const offset = offset_.get();
  bool all = true;
  for (uint32_t k = 0; k < count; ++k, p += step) {
    const int32_t la = left_start(p, d), ra = right_start(p, d);
    int32_t off;
    if (ra == d - 1 - la && la >= 0) {
      off = offset[la];
      if (off < 0) off = fill(la, ra, la);
    } else {
      off = second_kind(la, ra);
    }
    offs[k] = off;
    all = all && off != kNoRow;
  }
  return all;
}

// Forms the row of (la, ra) in slot.
__attribute__((noinline)) int32_t DownTapCache::fill(int32_t la, int32_t ra, int32_t slot) {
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

// v[j] = coefficient(a + j) for j < m, 0 from limit (a multiple of 128) on.
inline void DownTapCache::coefficients(int32_t a, int32_t m, int32_t limit, int16_t* v) const {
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

// Forms every row of the first kind at once, kTile table starts a0 at a
// time. Tap k of a0 has the address a0 + k * d, which row a0 holds in its
// left part and row d - 1 - a0 (whose right wing starts at a0) in its
// right part, where addresses from (tableLength - 1) * 128 on are 0. For
// consecutive a0 these addresses are consecutive, so a tile's coefficients
// of tap k come from one or two runs of a common table index
// (coefficients()), four taps at a time; they go to the left parts, then,
// with the right wing's end applied, to the right parts. Addresses past the
// table give the zeros.
void DownTapCache::fill_all() {
  constexpr int32_t kTile = 64;
  constexpr int32_t kTaps = 4;  // lead and width - lead are multiples of 4
  // Fields in locals: the rows' stores could otherwise alias them.
  const int32_t step = step_, lead = lead_, width = width_, end = end_;
  int16_t* const coef = coef_.get();
  const int32_t right_end = end - 128;
  const int32_t taps = std::max(lead, width - lead);
  int16_t v[kTaps][kTile];
  for (int32_t base = 0; base < step; base += kTile) {
    const int32_t m = std::min(kTile, step - base);
    int16_t* left = coef + static_cast<size_t>(base) * static_cast<size_t>(width);
    // row d - 1 - base, then the rows below it
    int16_t* right = coef + static_cast<size_t>(step - 1 - base) * static_cast<size_t>(width);
    for (int32_t k = 0; k < taps; k += kTaps) {
      for (int32_t t = 0; t < kTaps; ++t) coefficients(base + (k + t) * step, m, end, v[t]);
      if (k < lead) {
        for (int32_t j = 0; j < m; ++j) {
          // taps k + 3 .. k at positions lead - 4 - k .. lead - 1 - k
          const int16_t q[kTaps] = {v[3][j], v[2][j], v[1][j], v[0][j]};
          std::memcpy(left + j * width + lead - kTaps - k, q, sizeof q);
        }
      }
      if (k < width - lead) {
        for (int32_t t = 0; t < kTaps; ++t) {
          const int32_t from = right_end - (base + (k + t) * step);  // first j past the end
          for (int32_t j = std::max(from, 0); j < m; ++j) v[t][j] = 0;
        }
        for (int32_t j = 0; j < m; ++j) {
          const int16_t q[kTaps] = {v[0][j], v[1][j], v[2][j], v[3][j]};
          std::memcpy(right - j * width + lead + k, q, sizeof q);
        }
      }
    }
  }
  int32_t* const offset = offset_.get();
  for (int32_t a0 = 0; a0 < step; ++a0) offset[a0] = a0 * width;
}

void DownTapCache::zero_blocks(int16_t* row) const {
  static constexpr int16_t kZeros[kBlock] = {};
  for (int32_t b = 0; b < width_; b += kBlock) std::memcpy(row + b, kZeros, sizeof kZeros);
}

namespace {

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

}  // namespace

int32_t src_ud_cached(DownTapCache& taps, const int16_t* history, int16_t* chunk, double factor,
                      uint32_t* position, uint16_t& consumed, uint16_t count, uint16_t gain) {
  const uint32_t step = sarnovi::pcm::position_step(factor);
  const int32_t d = sarnovi::pcm::table_step(factor);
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
    all_rows = taps.row_offsets(p, step, count, offs);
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

}  // namespace sarnovi::pcm
