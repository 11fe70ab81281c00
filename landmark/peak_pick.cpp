// Spectral peak picking: the points that are the maximum of their
// (2F + 1) x (2T + 1) time-frequency rectangle.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "landmark/landmark.h"
#include "landmark/landmark_internal.h"

bool greaterEnergy(const Point& a, const Point& b) { return a.energy > b.energy; }

bool lessTime(const Point& a, const Point& b) {
  return a.time < b.time || (a.time == b.time && a.freq < b.freq);
}

bool equalPoint(const Point& a, const Point& b) { return a.freq == b.freq && a.time == b.time; }

namespace {

// The row loops below are kept out of line: inlined into localMax, clang 14
// no longer vectorised them (its instruction count rose by about 75 %).
// g++ 12 runs them in about a quarter fewer instructions when its vector
// loops are unrolled four times; clang's own interleaving is better than
// that pragma, which there undoes the vectorisation.
#define SARNOVI_ROW_LOOP __attribute__((noinline))
#if defined(__clang__)
#define SARNOVI_UNROLL
#else
#define SARNOVI_UNROLL _Pragma("GCC unroll 4")
#endif

// dst[i] = max(a[i], b[i]) for i < n; dst may be a or b.
SARNOVI_ROW_LOOP void max_of(float* dst, const float* a, const float* b, int n) {
  SARNOVI_UNROLL
  for (int i = 0; i < n; ++i) dst[i] = std::max(a[i], b[i]);
}

// dst[i] = max(src[i], src[i + d]) for i < n: two windows of d values that
// start d apart make one window of 2d values.
SARNOVI_ROW_LOOP void double_window(float* __restrict dst, const float* __restrict src, int d,
                                    int n) {
  SARNOVI_UNROLL
  for (int i = 0; i < n; ++i) dst[i] = std::max(src[i], src[i + d]);
}

// hit[c] = 1 where s[c] equals max(a[c], b[c]) and open[c] is 1, else 0.
SARNOVI_ROW_LOOP void mark_candidates(unsigned char* __restrict hit, const float* __restrict s,
                                      const float* __restrict a, const float* __restrict b,
                                      const unsigned char* __restrict open, int n) {
  SARNOVI_UNROLL
  for (int c = 0; c < n; ++c)
    hit[c] = static_cast<unsigned char>((s[c] == std::max(a[c], b[c]) ? 1 : 0) & open[c]);
}

#undef SARNOVI_UNROLL
#undef SARNOVI_ROW_LOOP

}  // namespace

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
int AirExtr::localMax() {
  if (mFreqRange < 0 || mTimeRange < 0 || mSpec == nullptr) return 0;
  // Beyond these values the rectangle already spans every bin or every frame
  // (the padding is 0 and powers are >= 0), so the peaks stay the same while
  // the working arrays stay within int sizes.
  mFreqRange = std::min(mFreqRange, kBins - 1);
  if (static_cast<uint32_t>(mTimeRange) > mFrameNum) mTimeRange = static_cast<int32_t>(mFrameNum);
  const int F = mFreqRange, T = mTimeRange;
  const int frames = static_cast<int>(mFrameNum);
  const int rows = 2 * F + kBins;
  const int cols = frames + 2 * T;

  // Two working arrays of held x cols, allocated as InitDim2Array does (the
  // same calls in the same order, with the same failure sites) without the
  // zero fill: every element read is written first. up and down hold the
  // running maxima of rows (of the rows x cols padded layout) at columns
  // T .. T + frames - 1; once bin k's rectangle maxima are formed, the rows
  // down[k] and up[k + 2F], which nothing else reads, serve as the two
  // buffers of its doubling steps.
  //
  // Rows are formed block by block (W = 2F + 1 rows each), and bin k reads
  // rows of its own block and of the next one only, so two blocks' worth of
  // rows is all that is ever live: row r is held in slot r % held. For the
  // default neighbourhood that is 162 rows per array (about 1 MB for both)
  // instead of 1105 (about 7 MB, whose pages would mostly be touched for the
  // first time, and faulted in, on every call).
  const int W = 2 * F + 1;
  const int held = std::min(rows, 2 * W);
  float** up = nullptr;
  if (!landmark_internal::alloc_dim2<float>(up, held, cols, false)) {
    sarnovi::print_site_line(__FILE__, 183);
    return 0;
  }
  landmark_internal::Dim2Guard<float> up_guard{up, held};
  float** down = nullptr;
  if (!landmark_internal::alloc_dim2<float>(down, held, cols, false)) {
    sarnovi::print_site_line(__FILE__, 199);
    return 0;
  }
  landmark_internal::Dim2Guard<float> down_guard{down, held};
  if (frames == 0) return 1;
  auto up_row = [&](int r) { return up[r % held]; };
  auto down_row = [&](int r) { return down[r % held]; };

  const int Wt = 2 * T + 1;
  int d = 1;
  int stages = 1;
  while (d <= Wt / 2) {  // d: the largest power of two <= Wt
    d *= 2;
    ++stages;
  }
  // A bin's candidates are checked one by one while their frame comparisons
  // (at most 2T + 1 each) number at most an eighth of the doubling's element
  // steps (cols per stage); a vectorised step costs about an eighth of a
  // scalar comparison, so beyond that the doubling is cheaper.
  const int64_t dense_at = static_cast<int64_t>(cols) * stages / 8;

  // open[c]: 1 while frame c may accept a point, 0 within F bins above the
  // last one it accepted. found holds the accepted points bin by bin (so
  // also in the order in which their frames open again); count[c] how many
  // frame c has.
  std::vector<unsigned char> open(static_cast<size_t>(frames), 1);
  size_t reopen = 0;
  std::vector<size_t> count(static_cast<size_t>(frames), 0);
  std::vector<unsigned char> hit(static_cast<size_t>(frames) + 8, 0);
  std::vector<int> cand(static_cast<size_t>(frames));
  struct Found {
    int bin, frame;
  };
  std::vector<Found> found;

  // Bin k: the rectangle maxima of its frames, compared with the spectrogram.
  auto bin_peaks = [&](int k) {
    // max(ya[c], yb[c]): the maximum over bins k - F .. k + F of frame c.
    float* a = down_row(k);
    float* b = up_row(k + 2 * F);
    const float* ya = a + T;
    const float* yb = b + T;
    // A point can only be its rectangle's maximum when it equals that
    // maximum over bins: the frames where it does, and that may still accept
    // bin k, are the candidates.
    const float* s = mSpec[k];
    // Frames whose last point lies F + 1 bins below k accept again.
    for (; reopen < found.size() && found[reopen].bin + F + 1 <= k; ++reopen)
      open[static_cast<size_t>(found[reopen].frame)] = 1;
    mark_candidates(hit.data(), s, ya, yb, open.data(), frames);
    int n = 0;
    for (int c0 = 0; c0 < frames; c0 += 8) {
      uint64_t any;
      std::memcpy(&any, hit.data() + c0, sizeof any);
      if (any == 0) continue;
      for (int c = c0; c < c0 + 8 && c < frames; ++c)
        if (hit[static_cast<size_t>(c)] != 0) cand[static_cast<size_t>(n++)] = c;
    }
    if (n == 0) return;
    auto accept = [&](int c) {
      found.push_back({k, c});
      open[static_cast<size_t>(c)] = 0;
      ++count[static_cast<size_t>(c)];
    };
    if (static_cast<int64_t>(n) * Wt <= dense_at) {
      // Few candidates: each one against the maxima over bins of its own
      // frames, nearest frames first, where a larger value most often is.
      for (int i = 0; i < n; ++i) {
        const int c = cand[static_cast<size_t>(i)];
        const float v = s[c];
        const int lo = std::max(c - T, 0), hi = std::min(c + T, frames - 1);
        bool top = true;
        for (int e = 1; top && (c - e >= lo || c + e <= hi); ++e) {
          if (c - e >= lo && std::max(ya[c - e], yb[c - e]) > v) top = false;
          if (c + e <= hi && std::max(ya[c + e], yb[c + e]) > v) top = false;
        }
        if (top) accept(c);
      }
    } else {
      // Many (long runs of equal values, such as silence): the maxima over
      // 2T + 1 frames for the whole bin, by doubling.
      max_of(a + T, ya, yb, frames);
      std::fill(a, a + T, 0.0f);
      std::fill(a + T + frames, a + cols, 0.0f);
      float* src = a;
      float* dst = b;
      for (int w = 1; w < d; w *= 2) {
        double_window(dst, src, w, cols - 2 * w + 1);
        std::swap(src, dst);
      }
      for (int i = 0; i < n; ++i) {
        const int c = cand[static_cast<size_t>(i)];
        if (s[c] == std::max(src[c], src[c + Wt - d])) accept(c);
      }
    }
  };

  // Blocks of W rows from row 0. Bin k needs down[k] and up[k + 2F]; both
  // are complete once the block holding row k + 2F is.
  int k = 0;
  for (int b0 = 0; b0 < rows; b0 += W) {
    const int b1 = std::min(b0 + W, rows) - 1;
    if (b1 >= 2 * F) {  // up is read from row 2F on
      for (int r = b0; r <= b1; ++r) {
        float* g = up_row(r) + T;
        const bool bin_row = r >= F && r <= F + kBins - 1;
        if (r == b0) {
          if (bin_row)
            std::copy(mSpec[r - F], mSpec[r - F] + frames, g);
          else
            std::fill(g, g + frames, 0.0f);
        } else if (bin_row) {
          max_of(g, up_row(r - 1) + T, mSpec[r - F], frames);
        } else {
          std::copy(up_row(r - 1) + T, up_row(r - 1) + T + frames, g);
        }
      }
    }
    if (b0 <= kBins - 1) {  // down is read up to row 1024
      for (int r = b1; r >= b0; --r) {
        float* h = down_row(r) + T;
        const bool bin_row = r >= F && r <= F + kBins - 1;
        if (r == b1) {
          if (bin_row)
            std::copy(mSpec[r - F], mSpec[r - F] + frames, h);
          else
            std::fill(h, h + frames, 0.0f);
        } else if (bin_row) {
          max_of(h, down_row(r + 1) + T, mSpec[r - F], frames);
        } else {
          std::copy(down_row(r + 1) + T, down_row(r + 1) + T + frames, h);
        }
      }
    }
    for (; k <= kBins - 1 && k + 2 * F <= b1; ++k) bin_peaks(k);
  }

  // Frame by frame, each frame's points in bin order: the scan order.
  // count[c] becomes the place of frame c's next point.
  size_t at = mPeaks.size();
  for (size_t& n : count) {
    const size_t here = n;
    n = at;
    at += here;
  }
  mPeaks.resize(at);
  for (const Found& f : found)
    mPeaks[count[static_cast<size_t>(f.frame)]++] =
        Point(static_cast<unsigned short>(f.bin), static_cast<unsigned short>(f.frame),
              mSpec[f.bin][f.frame]);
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
