// Query shaping: a cleaned phrase contour (Hz per 10 ms, 0.0 unvoiced)
// becomes the values of a humming record, one per 50 ms, in octaves,
// gaps filled and levelled around 7.0.
//
// A float compared with, or combined with, a decimal constant is widened to
// double as C promotes it; sums are float unless stated otherwise.
#include <cmath>
#include <cstring>
#include <vector>

#include "humming/humming.h"
#include "humming/pitch_internal.h"

using sarnovi::humming::log2_single;

const float gauss3[3] = {0.7f, 0.9f, 0.7f};
const float gauss5[5] = {0.93f, 0.97f, 1.0f, 0.97f, 0.93f};

namespace {

bool voiced(float v) { return static_cast<double>(v) > 2.0; }
bool below2(float v) { return static_cast<double>(v) < 2.0; }

}  // namespace

float GetMeanByGauss(const float* values, int32_t n) {
  const float* w;
  if (n == 5) {
    w = gauss5;
  } else if (n == 3) {
    w = gauss3;
  } else {
    return 0.0f;
  }
  float sum = 0.0f, total = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    if (static_cast<double>(values[i]) > 1.0) {
      sum += w[i] * values[i];
      total += w[i];
    }
  }
  if (static_cast<double>(total) > 0.001) return sum / total;
  return 0.0f;
}

float GetMean(const float* values, int32_t n) {
  if (n <= 0) return 0.0f;
  float sum = 0.0f;
  int32_t c = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (static_cast<double>(values[i]) > 1.0) {
      sum += values[i];
      ++c;
    }
  }
  return c > 0 ? sum / c : 0.0f;
}

float SmoothValue(const float* v, int32_t j) {
  double num = 0.0, den = 0.0;
  for (int k = 1; k <= 3; ++k) {
    const int32_t idx = j - 4 + k;
    if (idx >= 0 && voiced(v[idx])) {
      const float w = static_cast<float>(k) * 0.05f;
      num += w * v[idx];
      den += w;
    }
  }
  const auto top = static_cast<float>(num + static_cast<double>(v[j]) * 0.7);
  const auto bottom = static_cast<float>(den + 0.7);
  return top / bottom;
}

void smoothSegmentTail(float*& v, int32_t& count) {
  if (count <= 9) return;
  const int32_t n = count;
  std::vector<float> o(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) o[i] = voiced(v[i]) ? log2_single(v[i]) : 0.0f;

  for (int pass = 0; pass < 10; ++pass) {
    bool changed = false;
    int32_t s = 0;
    for (int32_t i = 0; i < n; ++i) {
      const bool prev_voiced = i > 0 && voiced(v[i - 1]);
      if (!voiced(v[i]) && prev_voiced && i - s >= 32) {
        for (int32_t j = i - 4; j <= i - 1; ++j) {
          if (j - 1 < 0) continue;
          if (!voiced(v[j - 1])) continue;
          if (static_cast<double>(std::fabs(o[j - 1] - o[j])) < 0.095) continue;
          v[j] = SmoothValue(v, j);
          o[j] = log2_single(v[j]);
          changed = true;
        }
        s = i;
      }
      if (voiced(v[i]) && !prev_voiced) s = i;
    }
    if (!changed) break;
  }
}

void SProcessQuery(float* v, int32_t& count) {
  const int32_t n = count;

  // 1. Isolated voiced frames.
  int32_t c = 0;
  if (n >= 3) {
    for (int32_t i = 1; i <= n - 2; ++i)
      if (below2(v[i - 1]) && voiced(v[i]) && below2(v[i + 1])) v[i] = 0.0f;
    // 2. Decimation by 5 with the Gauss weights; writes land below the
    // values still to be read.
    for (int32_t i = 0; i < n - 5; i += 5) {
      v[i / 5] = GetMeanByGauss(v + i, 5);
      ++c;
    }
  }

  // 3. Soften the tails of long segments.
  smoothSegmentTail(v, c);

  // 4. Isolated jumps at 50 ms resolution.
  float last = 0.0f;
  if (c >= 3) {
    for (int32_t i = 1; i <= c - 2; ++i) {
      if (below2(v[i - 1]) &&
          static_cast<double>(std::fabs(v[i] - last)) > static_cast<double>(last) * 0.3 &&
          below2(v[i + 1]))
        v[i] = 0.0f;
      if (voiced(v[i])) last = v[i];
    }
  }

  // 5. Octaves, and the leading unvoiced values (at least one value) dropped.
  int32_t lead = 0;
  while (lead < c && below2(v[lead])) ++lead;
  for (int32_t i = 0; i < c; ++i) v[i] = voiced(v[i]) ? log2_single(v[i]) : 0.0f;
  const int32_t drop = lead > 1 ? lead : 1;
  if (c - drop <= 0) {
    count = 0;
    return;
  }
  c -= drop;
  std::memmove(v, v + drop, sizeof(float) * static_cast<size_t>(c));

  // 6. Gap filling.
  float fill = 0.0f;
  for (int32_t i = 0; i < c; ++i) {
    if (voiced(v[i])) {
      fill = i > 3 ? GetMean(v + i - 3, 3) : v[i];
    } else if (fill > 0.0f) {
      v[i] = fill;
    }
  }

  // 7. Level: the mean of the values above 6.0 moves to 7.0, then one fold
  // into 6.0 .. 8.0.
  float sum = 0.0f;
  int32_t above = 0;
  for (int32_t i = 0; i < c; ++i) {
    if (static_cast<double>(v[i]) > 6.0) {
      sum += v[i];
      ++above;
    }
  }
  if (above == 0) {
    count = 0;
    return;
  }
  const float mean = sum / above;
  const double shift = 7.0 - static_cast<double>(mean);
  for (int32_t i = 0; i < c; ++i) {
    float x = static_cast<float>(static_cast<double>(v[i]) + shift);
    if (static_cast<double>(x) > 8.0) {
      x = static_cast<float>(static_cast<double>(x) - 1.0);
    } else if (static_cast<double>(x) < 6.0) {
      x = static_cast<float>(static_cast<double>(x) + 1.0);
    }
    v[i] = x;
  }
  count = c;
}

void NormalizeData(float* values, int32_t n, float level) {
  float peak = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const float a = std::fabs(values[i]);
    if (a > peak) peak = a;
  }
  if (!(peak > 0.0f)) return;
  // Divided by the peak first: the peak's own quotient is exactly 1, so the
  // largest magnitude becomes exactly level (a factor level / peak, rounded,
  // can miss it by a unit).
  for (int32_t i = 0; i < n; ++i) values[i] = values[i] / peak * level;
}

void RemoveEnergyBias(int16_t* samples, int32_t n) {
  if (samples == nullptr || n <= 0) return;
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += samples[i];
  const int64_t mean = sum / n;  // integer part, toward zero
  for (int32_t i = 0; i < n; ++i) {
    int64_t v = samples[i] - mean;
    // A mean far from zero would push some samples past 16 bits: clip
    // them rather than wrap around.
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    samples[i] = static_cast<int16_t>(v);
  }
}
