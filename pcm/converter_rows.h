// The down-conversion's fast path: coefficient rows formed once per
// conversion (converter_rows.cpp). The plain kernels it replaces, SrcUD and
// FilterUD, are in converter.cpp; sarnovi::pcm::g_converter_rows switches
// between the two for a whole conversion, and tests/pcm/converter_test.cpp
// checks that both give the same samples. Internal to pcm/.
#pragma once

#include <cstdint>
#include <memory>

namespace sarnovi::pcm {

// True (the default): down-conversions use the rows wherever they cover a
// chunk. False: every chunk goes through SrcUD and FilterUD. Tests set it;
// a conversion reads it once, when it starts.
extern bool g_converter_rows;

// Outputs ahead whose rows are prefetched.
constexpr uint32_t kPrefetchAhead = 4;
// Rows are whole blocks of 8 taps (one 128-bit vector of 16-bit values).
constexpr int32_t kBlock = 8;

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
            uint16_t step, int32_t historySize, int32_t chunkSize, bool formAll);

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

  // row_offset() of count outputs from position p, step apart, into offs.
  // True when every one has a row.
  bool row_offsets(uint32_t p, uint32_t step, uint32_t count, int32_t* offs);

  // A wing sum as FilterUD forms it, for an output without a row.
  int32_t filter_sum(int wing, int32_t a0, const int16_t* x) const;

 private:
  int32_t coefficient(int32_t a) const {
    const int32_t i = a >> 7;
    int32_t c = table_[i];
    if (interpolate_) c += (diffs_[i] * (a & 127)) >> 7;
    return c;
  }
  int32_t second_kind(int32_t la, int32_t ra);
  int32_t fill(int32_t la, int32_t ra, int32_t slot);
  void fill_all();
  void coefficients(int32_t a, int32_t m, int32_t limit, int16_t* v) const;
  void zero_blocks(int16_t* row) const;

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

// SrcUD with the wing sums from the rows: the same positions, phases, table
// starts and combination as SrcUD and FilterUD, and the same contract. The
// caller has checked taps.covers() for this chunk, so every window lies
// inside the history.
int32_t src_ud_cached(DownTapCache& taps, const int16_t* history, int16_t* chunk, double factor,
                      uint32_t* position, uint16_t& consumed, uint16_t count, uint16_t gain);

}  // namespace sarnovi::pcm
