// Single-precision split-radix real FFT, the float counterpart of rfft_fix
// (Sorensen, Jones, Heideman, Burrus 1987). Kept as part of the module's
// surface; the tracker itself uses the integer transforms.
#include <cmath>
#include <cstdint>

#include "humming/humming.h"

void rfft(float* x, int32_t n, int32_t m) {
  // Other sizes would index outside the array.
  if (x == nullptr || m < 0 || m > 30 || n != (int32_t{1} << m)) return;

  if (n - 1 > 0) {
    int32_t j = 0;
    for (int32_t i = 0; i < n - 1; ++i) {
      if (i < j) {
        const float t = x[i];
        x[i] = x[j];
        x[j] = t;
      }
      int32_t k = n / 2;
      while (k <= j) {
        j -= k;
        k /= 2;
      }
      j += k;
    }
    int64_t i0 = 0, id = 4;
    do {
      for (int64_t i = i0; i < n; i += id) {
        const float t = x[i];
        x[i] = t + x[i + 1];
        x[i + 1] = t - x[i + 1];
      }
      i0 = 2 * id - 2;
      id = 4 * id;
    } while (i0 < n - 1);
  }

  const float pi = 3.14159265358979323846f;
  const float sqrt_half = 0.707106781186547524f;
  for (int64_t L = 4; L <= n; L *= 2) {
    const int64_t q = L / 4, e = L / 8;
    int64_t s = 0, id = 2 * L;
    do {
      for (int64_t g = s; g < n; g += id) {
        const int64_t a = g, b = g + q, c = g + 2 * q, d = g + 3 * q;
        const float t = x[d] + x[c];
        x[d] = x[d] - x[c];
        x[c] = x[a] - t;
        x[a] = x[a] + t;
        if (q != 1) {
          const int64_t a1 = a + e, b1 = b + e, c1 = c + e, d1 = d + e;
          const float C = x[c1], D = x[d1];
          const float t1 = (C + D) * sqrt_half;
          x[d1] = x[b1] - t1;
          x[c1] = -t1 - x[b1];
          const float t2 = (C - D) * sqrt_half;
          x[b1] = x[a1] - t2;
          x[a1] = x[a1] + t2;
        }
      }
      s = 2 * id - L;
      id = 4 * id;
    } while (s < n);

    // Twiddles by the rule of rfft_twiddle, kept in float.
    const float step = 2.0f * pi / static_cast<float>(L);
    for (int64_t j = 1; j < e; ++j) {
      const float ang = static_cast<float>(j) * step;
      const float ang3 = 3.0f * ang;
      const float cc1 = static_cast<float>(std::cos(static_cast<double>(ang)));
      const float ss1 = static_cast<float>(std::sin(static_cast<double>(ang)));
      const float cc3 = static_cast<float>(std::cos(static_cast<double>(ang3)));
      const float ss3 = static_cast<float>(std::sin(static_cast<double>(ang3)));
      s = 0;
      id = 2 * L;
      do {
        for (int64_t g = s; g < n; g += id) {
          const int64_t i1 = g + j, i2 = i1 + q, i3 = i2 + q, i4 = i3 + q;
          const int64_t i5 = g + q - j, i6 = i5 + q, i7 = i6 + q, i8 = i7 + q;
          const float t1 = x[i3] * cc1 + x[i7] * ss1;
          const float t2 = x[i7] * cc1 - x[i3] * ss1;
          const float t3 = x[i4] * cc3 + x[i8] * ss3;
          const float t4 = x[i8] * cc3 - x[i4] * ss3;
          const float t5 = t1 + t3, t6 = t2 + t4;
          const float t3d = t1 - t3, t4d = t2 - t4;
          const float X1 = x[i1], X2 = x[i2], X5 = x[i5], X6 = x[i6];
          x[i3] = t6 - X6;
          x[i8] = t6 + X6;
          x[i7] = -t3d - X2;
          x[i4] = X2 - t3d;
          x[i6] = X1 - t5;
          x[i1] = X1 + t5;
          x[i5] = X5 - t4d;
          x[i2] = X5 + t4d;
        }
        s = 2 * id - L;
        id = 4 * id;
      } while (s < n);
    }
  }
}
