// Peak selection: the strongest few peaks per 1-second section and band.
#include <algorithm>
#include <cmath>

#include "landmark/landmark.h"
#include "landmark/landmark_internal.h"

namespace {

// trunc(time * 0.02 + 1.0) in double precision: the section count for the
// last time, and 1 + the section of a peak (equal to time / 50 + 1 for every
// 16-bit time).
int sections_through(uint16_t time) {
  return static_cast<int>(std::trunc(static_cast<double>(time) * 0.02 + 1.0));
}

}  // namespace

int AirExtr::niceMax_nSection(std::vector<Point> peaks, const int32_t* quota) {
  if (!peaks.empty()) {
    // The last peak has the largest time when peaks are in scan order; the
    // maximum keeps every section index inside the counters for any order.
    uint16_t last = 0;
    for (const Point& p : peaks) last = std::max(last, p.time);
    const int n = sections_through(last);
    int** counters = nullptr;
    if (!InitDim2Array<int>(counters, 4, n)) return 0;
    sarnovi::landmark::Dim2Guard<int> guard{counters, 4};

    std::sort(peaks.begin(), peaks.end(), greaterEnergy);
    for (const Point& p : peaks) {
      if (p.freq > 1023) continue;  // bin 1024 belongs to no band
      const int band = p.freq / 256;
      const int s = sections_through(p.time) - 1;
      // A zero-energy peak still takes its place; it can only follow the
      // others, as the list is strongest first.
      if (++counters[band][s] <= quota[band] && p.energy != 0.0f) mPrint.push_back(p);
    }
  }
  std::sort(mPrint.begin(), mPrint.end(), lessTime);
  return 1;
}
