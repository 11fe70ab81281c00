// Contour conditioning of one hummed phrase: five-point median, noise test,
// octave repair of short notes and the trim of trailing silence.
//
// Contours hold one float per 10 ms frame, Hz when voiced and 0.0 when not;
// a value below 2.0 counts as unvoiced. A float compared with a decimal
// constant is compared in double, as C promotes it.
#include <cmath>
#include <cstdio>
#include <vector>

#include "humming/humming.h"
#include "humming/pitch_internal.h"

using sarnovi::humming::kLog2Of10;
using sarnovi::humming::log10_single;

int32_t _compareFloat(const float* a, const float* b) { return *a > *b ? 1 : -1; }

void SMedianFilter(float*& contour, int32_t count) {
  if (count < 6) return;
  for (int32_t i = 0; i <= count - 6; ++i) {
    float w[5];
    for (int k = 0; k < 5; ++k) w[k] = contour[i + k];
    // Insertion sort, ascending by _compareFloat; a stable, fully defined
    // order for a comparison that never reports equality.
    for (int k = 1; k < 5; ++k) {
      const float v = w[k];
      int p = k - 1;
      while (p >= 0 && _compareFloat(&w[p], &v) > 0) {
        w[p + 1] = w[p];
        --p;
      }
      w[p + 1] = v;
    }
    contour[i + 2] = w[2];
  }
}

int32_t isNoise(const float* contour, int32_t count) {
  int32_t pairs = 0;
  if (count >= 2) {
    double sum = 0.0;
    for (int32_t k = 1; k < count; ++k) {
      if (static_cast<double>(contour[k]) > 0.01 && static_cast<double>(contour[k - 1]) > 0.01) {
        const float r = log10_single(contour[k] / contour[k - 1]);
        sum += std::fabs(static_cast<double>(r) * 3.321928094887362);
        ++pairs;
      }
    }
    if (pairs > 0 && !(sum / pairs > 0.043) && pairs >= 150) return 0;
  }
  char line[64];
  std::snprintf(line, sizeof line, "Error: too much noise: %d", static_cast<int>(pairs));
  sarnovi::print_stdout_line(line);
  return -1;
}

float getmean(const float* contour, int32_t first, int32_t end) {
  if (first >= end) return 0.0f;
  float sum = 0.0f;
  int32_t n = 0;
  for (int32_t i = first; i < end; ++i) {
    if (static_cast<double>(contour[i]) > 2.0) {
      sum += log10_single(contour[i]) * kLog2Of10;
      ++n;
    }
  }
  return n > 0 ? sum / n : 0.0f;
}

int32_t testDoubleHalfTune(float*& contour, int32_t& count) {
  std::vector<int32_t> starts;
  int32_t z = 0;
  for (int32_t k = 0; k < count; ++k) {
    if (static_cast<double>(contour[k]) < 2.0) {
      ++z;
    } else {
      if (z >= 3) starts.push_back(k);
      z = 0;
    }
  }
  if (starts.size() < 2) return 0;

  std::vector<NoteSmoothStru> notes;
  notes.reserve(starts.size() - 1);
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    const int32_t s = starts[i], e = starts[i + 1];
    notes.push_back({s, e, e - s, getmean(contour, s, e)});
  }

  const size_t n = notes.size();
  if (n >= 3) {
    for (size_t i = 1; i + 1 < n; ++i) {
      const NoteSmoothStru& note = notes[i];
      if (note.length >= 100) continue;
      const float up = note.mean - notes[i + 1].mean;
      const float down = note.mean - notes[i - 1].mean;
      if (!(static_cast<double>(std::fabs(up)) > 0.8 && static_cast<double>(std::fabs(down)) > 0.8))
        continue;
      if (up > 0.0f) {
        for (int32_t k = note.start; k < note.end; ++k)
          contour[k] = static_cast<float>(contour[k] * 0.5);
      } else {
        for (int32_t k = note.start; k < note.end; ++k) contour[k] = contour[k] + contour[k];
      }
    }
  }
  return 0;
}

int32_t RemoveTailSil(float* contour, int32_t& count) {
  // With no value left there is no tail to remove.
  if (count <= 0) return 0;
  int32_t t = 0;
  for (int32_t k = count - 1; k > 0 && static_cast<double>(contour[k]) < 2.0; --k) ++t;
  count = count - t - 1;
  return 0;
}
