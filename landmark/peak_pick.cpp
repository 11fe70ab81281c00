// Spectral peak picking: the points that are the maximum of their
// (2F + 1) x (2T + 1) time-frequency rectangle.
#include <algorithm>
#include <vector>

#include "landmark/landmark.h"
#include "landmark/landmark_internal.h"

bool greaterEnergy(const Point& a, const Point& b) { return a.energy > b.energy; }

bool lessTime(const Point& a, const Point& b) {
  return a.time < b.time || (a.time == b.time && a.freq < b.freq);
}

bool equalPoint(const Point& a, const Point& b) { return a.freq == b.freq && a.time == b.time; }

namespace {

// Longest padded row whose maxima row_maxima forms (two stack buffers of
// this many floats); a 15-second take has 738 + 2T columns.
constexpr int kRowMaxCols = 2048;

// The values getRowMax stores, for every spectrogram row and column, formed
// by the van Herk / Gil-Werman method: with blocks of W = 2T + 1 columns from
// column 0, g holds the running maximum from each block's start and h the
// one to each block's end, and the window [c - T, c + T] is the union of the
// tail of one block and the head of the next (or one whole block), so its
// maximum is max(h[c - T], g[c + T]). A maximum of floats is exact and the
// values are non-negative and never NaN (powers, and zero padding), so this
// is the same value as the rescanning form's (whose -1.0 start never wins),
// at about three comparisons per value instead of up to 2T + 1.
void row_maxima(float* const* padded, float* const* rowMax, int F, int T, int frames, int cols) {
  float g[kRowMaxCols], h[kRowMaxCols];
  const int W = 2 * T + 1;
  for (int r = F; r <= F + kBins - 1; ++r) {
    const float* p = padded[r];
    for (int b = 0; b < cols; b += W) {
      const int e = std::min(b + W, cols);
      float m = p[b];
      g[b] = m;
      for (int i = b + 1; i < e; ++i) {
        m = std::max(m, p[i]);
        g[i] = m;
      }
      m = p[e - 1];
      h[e - 1] = m;
      for (int i = e - 2; i >= b; --i) {
        m = std::max(m, p[i]);
        h[i] = m;
      }
    }
    float* out = rowMax[r];
    for (int c = T; c < T + frames; ++c) out[c] = std::max(h[c - T], g[c + T]);
  }
}

}  // namespace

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

  // The working arrays are allocated as InitDim2Array does, but only the
  // parts that are read are written. padded: rows F .. F + 1024 alone are
  // read (by the row maxima and the scans), at every column, so those rows
  // receive the spectrogram and zero padding; the other rows are never read.
  // rowMax: the row maxima fill columns T .. T + frames - 1 of rows F ..
  // F + 1024, and isListMax reads those columns of every row (J - F >= 0,
  // J + F <= rows - 1), so the other rows are zero-filled; the padding
  // columns of the middle rows are never read.
  float** padded = nullptr;
  if (!landmark_internal::alloc_dim2<float>(padded, rows, cols, false)) {
    sarnovi::print_site_line(__FILE__, 183);
    return 0;
  }
  landmark_internal::Dim2Guard<float> padded_guard{padded, rows};
  for (int i = F; i <= F + kBins - 1; ++i) {
    std::fill(padded[i], padded[i] + T, 0.0f);
    std::copy(mSpec[i - F], mSpec[i - F] + frames, padded[i] + T);
    std::fill(padded[i] + T + frames, padded[i] + cols, 0.0f);
  }

  float** rowMax = nullptr;
  if (!landmark_internal::alloc_dim2<float>(rowMax, rows, cols, false)) {
    sarnovi::print_site_line(__FILE__, 199);
    return 0;
  }
  landmark_internal::Dim2Guard<float> rowmax_guard{rowMax, rows};
  for (int i = 0; i < rows; ++i)
    if (i < F || i > F + kBins - 1) std::fill(rowMax[i], rowMax[i] + cols, 0.0f);
  if (cols <= kRowMaxCols) {
    row_maxima(padded, rowMax, F, T, frames, cols);
  } else {
    for (int r = F; r <= F + kBins - 1; ++r)
      for (int c = T; c < T + frames; ++c) getRowMax(padded, r, c, rowMax);
  }

  // The column scans, kScanBlock columns at a time. Each column's scan only
  // moves its row J upward (isListMax leaves it above the row it was called
  // at) and reads that column alone, so the scans of a block can advance
  // together row by row: every column takes, at each row, exactly the steps
  // of its own scan, in the same order, while the block's values of a row
  // share cache lines. A column's peaks are kept apart and appended after the
  // block in column order, which is the scan order of one column after the
  // other.
  constexpr int kScanBlock = 16;
  std::vector<Point> found[kScanBlock];
  const int lastRow = F + kBins - 1;
  for (int c0 = T; c0 < T + frames; c0 += kScanBlock) {
    const int nb = std::min(kScanBlock, T + frames - c0);
    int next[kScanBlock];
    for (int b = 0; b < nb; ++b) next[b] = F;
    for (int r = F; r <= lastRow; ++r) {
      const float* rm = rowMax[r];
      const float* pd = padded[r];
      for (int b = 0; b < nb; ++b) {
        if (next[b] != r) continue;
        int c = c0 + b;
        if (rm[c] == pd[c]) {
          int J = r;
          if (isListMax(rowMax, J, c)) {
            found[b].emplace_back(static_cast<unsigned short>(r - F),
                                  static_cast<unsigned short>(c - T), mSpec[r - F][c - T]);
          }
          next[b] = J;
        } else {
          next[b] = r + 1;
        }
      }
    }
    for (int b = 0; b < nb; ++b) {
      mPeaks.insert(mPeaks.end(), found[b].begin(), found[b].end());
      found[b].clear();
    }
  }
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
