// Spectral peak picking: the points that are the maximum of their
// (2F + 1) x (2T + 1) time-frequency rectangle.
//
// Two forms find the same peaks in the same order: the plain scan
// (sarnovi::landmark::local_max_scan: the row maxima along time and the walk
// up the bins with getRowMax and isListMax) and the rectangle maxima that
// localMax runs (RectanglePeaks, below). sarnovi::landmark::g_peak_scan_plain
// selects the plain one; tests/landmark/peak_pick_test.cpp checks that both
// agree.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "landmark/landmark.h"
#include "landmark/landmark_internal.h"
#include "landmark/peak_rows.h"
#include "landmark/sites.h"

bool greaterEnergy(const Point& a, const Point& b) { return a.energy > b.energy; }

bool lessTime(const Point& a, const Point& b) {
  return a.time < b.time || (a.time == b.time && a.freq < b.freq);
}

bool equalPoint(const Point& a, const Point& b) { return a.freq == b.freq && a.time == b.time; }

#define PEAK_ROWS_NS baseline
#include "landmark/peak_rows_impl.h"

namespace sarnovi::landmark {

#if defined(SARNOVI_PEAK_ROWS_AVX2)
namespace avx2 {
extern const PeakRowOps kRowOps;  // peak_rows_avx2.cpp
}  // namespace avx2
#endif

bool g_peak_rows_baseline = false;

const PeakRowOps& peak_row_ops() {
#if defined(SARNOVI_PEAK_ROWS_AVX2)
  // __builtin_cpu_init first: the check may run from a static constructor.
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  if (has && !g_peak_rows_baseline) return avx2::kRowOps;
#endif
  return baseline::kRowOps;
}

}  // namespace sarnovi::landmark

// The plain scan: a zero-padded copy of the spectrogram, the row maxima along
// time column by column (getRowMax), and per frame the walk up the bins with
// isListMax's check across frequency and its jumps. localMax runs it when
// g_peak_scan_plain is set; otherwise the rectangle maxima below.
int sarnovi::landmark::local_max_scan(AirExtr& ex) {
  const int F = ex.mFreqRange, T = ex.mTimeRange;
  const int frames = static_cast<int>(ex.mFrameNum);
  const int rows = 2 * F + kBins, cols = frames + 2 * T;
  float** padded = nullptr;
  if (!InitDim2Array<float>(padded, rows, cols)) {
    sarnovi::print_site_line(__FILE__, sarnovi::landmark::kSitePeakUp);
    return 0;
  }
  Dim2Guard<float> padded_guard{padded, rows};
  for (int j = 0; j < kBins; ++j) std::copy(ex.mSpec[j], ex.mSpec[j] + frames, padded[j + F] + T);
  float** rowMax = nullptr;
  if (!InitDim2Array<float>(rowMax, rows, cols)) {
    sarnovi::print_site_line(__FILE__, sarnovi::landmark::kSitePeakDown);
    return 0;
  }
  Dim2Guard<float> row_max_guard{rowMax, rows};
  for (int r = F; r <= F + kBins - 1; ++r)
    for (int c = T; c <= T + frames - 1; ++c) ex.getRowMax(padded, r, c, rowMax);
  for (int c = T; c <= T + frames - 1; ++c) {
    int J = F;
    while (J <= F + kBins - 1) {
      if (rowMax[J][c] == padded[J][c]) {
        const int J0 = J;
        if (ex.isListMax(rowMax, J, c))
          ex.mPeaks.emplace_back(static_cast<unsigned short>(J0 - F),
                                 static_cast<unsigned short>(c - T), ex.mSpec[J0 - F][c - T]);
      } else {
        ++J;
      }
    }
  }
  return 1;
}

bool sarnovi::landmark::g_peak_scan_plain = false;

// What the scan finds. The spectrogram's values are powers: non-negative and
// never NaN, so every maximum below is exact and may be formed in any order,
// the zero padding never exceeds a value, and isListMax's start of -1.0 never
// wins. A point (J, c) passes the scan's first test when it equals its row
// maximum v(J, c), and isListMax's when v(J, c) is the largest v of rows
// J - F .. J + F; as the point is at most v(J, c), which is at most that
// largest v, both hold exactly when the point equals the maximum of its
// (2F + 1) x (2T + 1) rectangle. After a failed isListMax the scan moves to
// J + 1 or jumps to p, the lowest row holding the largest v; every row it
// skips lies between J and p, within F rows of p, and has a smaller v than
// p's, so none of them would have passed. The scan therefore finds, in every
// frame, the points equal to their rectangle's maximum from the lowest bin
// up, leaving out each one that lies within F bins above the last one found.
//
// The rectangle maxima are formed per block of W = 2F + 1 padded rows (rows
// F .. F + 1024 hold the spectrogram, the others are zero): up[r] is the
// running maximum from the block's first row to r and down[r] the one from r
// to the block's last row, both over every frame. The rows r - F .. r + F
// are one block, or the tail of one and the head of the next, so their
// maximum is max(down[r - F], up[r + F]) (van Herk / Gil-Werman), at two
// maxima per value whatever F is. Along time that row, padded with T zeros on
// either side, is reduced by doubling: max(x[i], x[i + d]) turns windows of d
// values into windows of 2d, and a window of 2T + 1 values is two
// overlapping ones of the largest power of two d <= 2T + 1. Every step is
// one maximum of two contiguous rows, which the compiler vectorises.
namespace {

// The rectangle maxima of one localMax call and the peaks found from them.
class RectanglePeaks {
 public:
  explicit RectanglePeaks(const AirExtr& ex)
      : spec_(ex.mSpec),
        F_(ex.mFreqRange),
        T_(ex.mTimeRange),
        frames_(static_cast<int>(ex.mFrameNum)),
        rows_(2 * F_ + kBins),
        cols_(frames_ + 2 * T_),
        W_(2 * F_ + 1),
        held_(std::min(rows_, W_)),
        up_held_(std::min(held_, 2)),
        Wt_(2 * T_ + 1),
        ops_(sarnovi::landmark::peak_row_ops()) {
    while (d_ <= Wt_ / 2) {  // d: the largest power of two <= Wt
      d_ *= 2;
      ++stages_;
    }
    // A bin's candidates are checked one by one while their frame
    // comparisons (at most 2T + 1 each) number at most an eighth of the
    // doubling's element steps (cols per stage); a vectorised step costs
    // about an eighth of a scalar comparison, so beyond that the doubling is
    // cheaper.
    dense_at_ = static_cast<int64_t>(cols_) * stages_ / 8;
  }
  ~RectanglePeaks() {
    FreeDim2Array(up_, held_);
    FreeDim2Array(down_, held_);
  }
  RectanglePeaks(const RectanglePeaks&) = delete;
  RectanglePeaks& operator=(const RectanglePeaks&) = delete;

  // The two working arrays, held x cols each, allocated as InitDim2Array
  // does (the same calls in the same order, with the same failure sites)
  // without the zero fill: every element read is written first. up and down
  // hold the running maxima of rows (of the rows x cols padded layout), each
  // row's frames from the column that first_frame picks; once bin k's
  // rectangle maxima are formed, the row down[k], which nothing else reads,
  // and a spare row serve as the two buffers of its doubling steps, in the
  // padded layout (frame c at column T + c).
  //
  // Rows are formed block by block (W = 2F + 1 rows each): bin k reads
  // down[k], of its own block, and up[k + 2F], of the next one (or of its
  // own for the block's first bin). find() forms a block's up rows, taking
  // each bin of the block before as soon as its up row is formed, and only
  // then overwrites that block's down rows with the new block's: one
  // block's worth of down rows is all that is ever live, row r held in slot
  // r % held, and two up rows, in slots r % 2 (the other rows of up are
  // allocated, for the same failure sites, and never touched). For the
  // default neighbourhood that is 81 + 2 rows (about 250 KB, within a
  // second-level cache of 512 KB next to the spectrogram rows a block
  // reads) instead of 2 x 1105 (about 7 MB, whose pages would mostly be
  // touched for the first time, and faulted in, on every call).
  bool allocate() {
    if (!sarnovi::landmark::alloc_dim2<float>(up_, held_, cols_, false)) {
      sarnovi::print_site_line(__FILE__, sarnovi::landmark::kSitePeakUp);
      return false;
    }
    if (!sarnovi::landmark::alloc_dim2<float>(down_, held_, cols_, false)) {
      sarnovi::print_site_line(__FILE__, sarnovi::landmark::kSitePeakDown);
      return false;
    }
    up0_.resize(static_cast<size_t>(up_held_));
    for (int i = 0; i < up_held_; ++i) up0_[static_cast<size_t>(i)] = first_frame(up_[i]);
    down0_.resize(static_cast<size_t>(held_));
    for (int i = 0; i < held_; ++i) down0_[static_cast<size_t>(i)] = first_frame(down_[i]);
    return true;
  }

  // Blocks of W rows from row 0. Bin k needs down[k] and up[k + 2F]; both
  // are complete once the block holding row k + 2F is. The bins of the block
  // before run within the new block's up rows (their down rows are then
  // still held); the new block's first bin after its down rows.
  void find() {
    if (frames_ == 0) return;
    const size_t words = (static_cast<size_t>(frames_) + 63) / 64;
    open_.assign(words, ~uint64_t{0});
    count_.assign(static_cast<size_t>(frames_), 0);
    hit_.assign(words, 0);
    cand_.resize(static_cast<size_t>(frames_));
    int k = 0;
    for (int b0 = 0; b0 < rows_; b0 += W_) {
      const int b1 = std::min(b0 + W_, rows_) - 1;
      if (b1 >= 2 * F_) running_maxima_up(b0, b1, k);    // up is read from row 2F on
      if (b0 <= kBins - 1) running_maxima_down(b0, b1);  // down is read up to row 1024
      for (; k <= kBins - 1 && k + 2 * F_ <= b1; ++k) {
        // up[b1] is read by no one else: the spare row of the doubling.
        bin_peaks(k, up_row(k + 2 * F_), false, up_raw(k + 2 * F_));
      }
    }
  }

  // Appends the peaks frame by frame, each frame's points in bin order: the
  // scan order. count[c] becomes the place of frame c's next point.
  void append_in_scan_order(std::vector<Point>& peaks) {
    size_t at = peaks.size();
    for (size_t& n : count_) {
      const size_t here = n;
      n = at;
      at += here;
    }
    peaks.resize(at);
    for (const Found& f : found_)
      peaks[count_[static_cast<size_t>(f.frame)]++] =
          Point(static_cast<unsigned short>(f.bin), static_cast<unsigned short>(f.frame),
                spec_[f.bin][f.frame]);
  }

 private:
  struct Found {
    int bin, frame;
  };

  // Where frame 0 of a working row goes: the first of columns 0 .. 2T
  // that starts 32 bytes into an aligned block, so that the vector loops
  // over frames read and write whole blocks; column T when none does.
  float* first_frame(float* row) const {
    const uintptr_t off = (32 - (reinterpret_cast<uintptr_t>(row) & 31)) & 31;
    if (off % sizeof(float) == 0 && off / sizeof(float) <= static_cast<uintptr_t>(2 * T_))
      return row + off / sizeof(float);
    return row + T_;
  }
  // Frame 0 of row r, and the row's first column.
  float* up_row(int r) { return up0_[static_cast<size_t>(r % up_held_)]; }
  float* down_row(int r) { return down0_[static_cast<size_t>(r % held_)]; }
  float* up_raw(int r) { return up_[r % up_held_]; }
  float* down_raw(int r) { return down_[r % held_]; }
  // Padded row r: bin r - F, or zeros outside the spectrogram.
  bool bin_row(int r) const { return r >= F_ && r <= F_ + kBins - 1; }

  // up[r] = max(up[r - 1], row r) from the block's first row b0 to b1. Bin
  // k of the block before, which waits for up[k + 2F], is taken as soon as
  // that row is formed (its marks in the same sweep where they can be), so
  // up[r] is read by no one after up[r + 1]: two rows of up are all that is
  // held.
  void running_maxima_up(int b0, int b1, int& k) {
    for (int r = b0; r <= b1; ++r) {
      float* g = up_row(r);
      const bool take = k <= kBins - 1 && k < b0 && k + 2 * F_ == r;
      bool marked = false;
      if (r == b0) {
        if (bin_row(r))
          std::copy(spec_[r - F_], spec_[r - F_] + frames_, g);
        else
          std::fill(g, g + frames_, 0.0f);
      } else if (bin_row(r)) {
        if (take) {
          ops_.max_and_mark(g, hit_.data(), up_row(r - 1), spec_[r - F_], spec_[k], down_row(k),
                            frames_);
          marked = true;
        } else {
          ops_.max_of(g, up_row(r - 1), spec_[r - F_], frames_);
        }
      } else {
        std::copy(up_row(r - 1), up_row(r - 1) + frames_, g);
      }
      if (take) {
        // up[r - 1], no longer read, is the spare row of the doubling.
        bin_peaks(k, up_row(r), marked, up_raw(r + 1));
        ++k;
      }
    }
  }

  // down[r] = max(down[r + 1], row r) from the block's last row b1 to b0.
  void running_maxima_down(int b0, int b1) {
    for (int r = b1; r >= b0; --r) {
      float* h = down_row(r);
      if (r == b1) {
        if (bin_row(r))
          std::copy(spec_[r - F_], spec_[r - F_] + frames_, h);
        else
          std::fill(h, h + frames_, 0.0f);
      } else if (bin_row(r)) {
        ops_.max_of(h, down_row(r + 1), spec_[r - F_], frames_);
      } else {
        std::copy(down_row(r + 1), down_row(r + 1) + frames_, h);
      }
    }
  }

  // Bin k: the rectangle maxima of its frames, compared with the
  // spectrogram. b is up[k + 2F]; marked: its marks are in hit already.
  // spare: a row that the doubling may overwrite (b itself, or another).
  void bin_peaks(int k, float* b, bool marked, float* spare) {
    // max(ya[c], yb[c]): the maximum over bins k - F .. k + F of frame c.
    float* a = down_row(k);
    const int n = candidates(k, a, b, marked);
    if (n == 0) return;
    if (static_cast<int64_t>(n) * Wt_ <= dense_at_)
      check_one_by_one(k, n, a, b);
    else
      check_by_doubling(k, n, down_raw(k), a, b, spare);
  }

  // A point can only be its rectangle's maximum when it equals that maximum
  // over bins: the frames where it does, and that may still accept bin k,
  // are the candidates, listed in cand[0 .. n). Frames whose last point lies
  // F + 1 bins below k accept again first.
  int candidates(int k, const float* ya, const float* yb, bool marked) {
    for (; reopen_ < found_.size() && found_[reopen_].bin + F_ + 1 <= k; ++reopen_)
      set_open(found_[reopen_].frame, true);
    if (!marked) ops_.mark_candidates(hit_.data(), spec_[k], ya, yb, frames_);
    int n = 0;
    for (size_t w = 0; w < hit_.size(); ++w) {
      // The marks beyond the last frame are 0.
      uint64_t bits = hit_[w] & open_[w];
      while (bits != 0) {
        cand_[static_cast<size_t>(n++)] = static_cast<int>(w * 64) + __builtin_ctzll(bits);
        bits &= bits - 1;
      }
    }
    return n;
  }

  // Few candidates: each one against the maxima over bins of its own
  // frames, nearest frames first, where a larger value most often is.
  void check_one_by_one(int k, int n, const float* ya, const float* yb) {
    const float* s = spec_[k];
    for (int i = 0; i < n; ++i) {
      const int c = cand_[static_cast<size_t>(i)];
      const float v = s[c];
      const int lo = std::max(c - T_, 0), hi = std::min(c + T_, frames_ - 1);
      bool top = true;
      for (int e = 1; top && (c - e >= lo || c + e <= hi); ++e) {
        if (c - e >= lo && std::max(ya[c - e], yb[c - e]) > v) top = false;
        if (c + e <= hi && std::max(ya[c + e], yb[c + e]) > v) top = false;
      }
      if (top) accept(k, c);
    }
  }

  // Many candidates (long runs of equal values, such as silence): the maxima
  // over 2T + 1 frames for the whole bin, by doubling in row a (down[k],
  // whose frames ya holds) and the spare row.
  void check_by_doubling(int k, int n, float* a, float* ya, const float* yb, float* spare) {
    const float* s = spec_[k];
    ops_.max_of(ya, ya, yb, frames_);
    // Into the padded layout: frame 0 at column T.
    if (ya != a + T_) std::memmove(a + T_, ya, sizeof(float) * static_cast<size_t>(frames_));
    std::fill(a, a + T_, 0.0f);
    std::fill(a + T_ + frames_, a + cols_, 0.0f);
    float* src = a;
    float* dst = spare;
    for (int w = 1; w < d_; w *= 2) {
      ops_.double_window(dst, src, w, cols_ - 2 * w + 1);
      std::swap(src, dst);
    }
    for (int i = 0; i < n; ++i) {
      const int c = cand_[static_cast<size_t>(i)];
      if (s[c] == std::max(src[c], src[c + Wt_ - d_])) accept(k, c);
    }
  }

  void set_open(int c, bool open) {
    const uint64_t bit = uint64_t{1} << (c % 64);
    uint64_t& w = open_[static_cast<size_t>(c / 64)];
    w = open ? w | bit : w & ~bit;
  }

  void accept(int k, int c) {
    found_.push_back({k, c});
    set_open(c, false);
    ++count_[static_cast<size_t>(c)];
  }

  float* const* spec_;
  const int F_, T_, frames_, rows_, cols_;
  const int W_;        // rows of a block: 2F + 1
  const int held_;     // rows allocated per working array: one block
  const int up_held_;  // rows of up used: two (one when a block is one row)
  const int Wt_;       // frames of a rectangle: 2T + 1
  const sarnovi::landmark::PeakRowOps& ops_;
  int d_ = 1;       // the largest power of two <= Wt
  int stages_ = 1;  // doubling steps to reach d, plus one
  int64_t dense_at_ = 0;
  float** up_ = nullptr;
  float** down_ = nullptr;
  std::vector<float*> up0_, down0_;  // frame 0 of each row (first_frame)
  // Bit c of open (bit c % 64 of word c / 64): 1 while frame c may accept a
  // point, 0 within F bins above the last one it accepted. found holds the
  // accepted points bin by bin (so also in the order in which their frames
  // open again); count[c] how many frame c has.
  std::vector<uint64_t> open_;
  size_t reopen_ = 0;
  std::vector<size_t> count_;
  std::vector<uint64_t> hit_;  // the marks of mark_candidates, bits as in open
  std::vector<int> cand_;
  std::vector<Found> found_;
};

}  // namespace

int AirExtr::localMax() {
  if (mFreqRange < 0 || mTimeRange < 0 || mSpec == nullptr) return 0;
  // Beyond these values the rectangle already spans every bin or every frame
  // (the padding is 0 and powers are >= 0), so the peaks stay the same while
  // the working arrays stay within int sizes.
  mFreqRange = std::min(mFreqRange, kBins - 1);
  if (static_cast<uint32_t>(mTimeRange) > mFrameNum) mTimeRange = static_cast<int32_t>(mFrameNum);
  if (sarnovi::landmark::g_peak_scan_plain) return sarnovi::landmark::local_max_scan(*this);
  RectanglePeaks peaks(*this);
  if (!peaks.allocate()) return 0;
  peaks.find();
  peaks.append_in_scan_order(mPeaks);
  return 1;
}

int AirExtr::getRowMax(float** padded, int row, int col, float** rowMax) {
  const int T = mTimeRange;
  const float* p = padded[row];
  float r = -1.0f;
  if (col == T) {
    for (int k = 0; k <= 2 * T; ++k) r = std::max(r, p[k]);
  } else {
    const float prev = rowMax[row][col - 1];
    if (prev == p[col - 1 - T]) {
      // The maximum left the window: rescan it.
      for (int k = col - T; k <= col + T; ++k) r = std::max(r, p[k]);
    } else {
      r = std::max(prev, p[col + T]);
    }
  }
  rowMax[row][col] = r;
  return 1;
}

bool AirExtr::isListMax(float** rowMax, int& J, int& c) {
  const int F = mFreqRange;
  float b = -1.0f;
  int p = 0;
  for (int i = J - F; i <= J + F; ++i) {
    if (rowMax[i][c] > b) {
      b = rowMax[i][c];
      p = i;
    }
  }
  if (rowMax[J][c] == b) {
    // No further peak within F bins above an accepted one in this frame.
    J = J + F + 1;
    return true;
  }
  if (J > p) J = J + 1;
  if (J < p) J = p;
  return false;
}

int AirExtr::getArrayMax(float* arr, int first, int last, int& index) {
  if (arr == nullptr || first > last) return 1;
  int pos = first;
  float best = arr[first];
  for (int i = first + 1; i <= last; ++i) {
    if (arr[i] > best) {
      best = arr[i];
      pos = i;
    }
  }
  if (pos > first) index = pos;
  return 1;
}
