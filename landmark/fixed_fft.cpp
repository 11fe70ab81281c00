// Split-radix real-input FFT (Sorensen, Jones, Heideman, Burrus 1987) on
// fixed-point data, and the unreferenced single-precision complex FFT.
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "landmark/landmark.h"
#include "landmark/landmark_internal.h"

using landmark_internal::final_scale;
using landmark_internal::kSqrtHalfQ20;

namespace {

struct PlainQ20 {
  static int64_t sum(int64_t a, int32_t b, int64_t c, int32_t d) {
    return landmark_internal::q20_sum(a, b, c, d);
  }
  static int64_t mul(int64_t a, int32_t b) { return landmark_internal::q20_mul(a, b); }
};

struct WideQ20 {
  static int64_t sum(int64_t a, int32_t b, int64_t c, int32_t d) {
    return landmark_internal::q20_sum_wide(a, b, c, d);
  }
  static int64_t mul(int64_t a, int32_t b) { return landmark_internal::q20_mul_wide(a, b); }
};

// Steps 1-3 of the transform on 64-bit data; Q decides how the Q20 product
// sums are formed (both forms give the same values where both apply).
template <typename Q>
void transform(int64_t* x, int n) {
  if (n - 1 > 0) {
    // Bit-reversal permutation.
    int j = 0;
    for (int i = 0; i < n - 1; ++i) {
      if (i < j) std::swap(x[i], x[j]);
      int k = n / 2;
      while (k <= j) {
        j -= k;
        k /= 2;
      }
      j += k;
    }
    // Length-two butterflies.
    int i0 = 0, id = 4;
    do {
      for (int i = i0; i < n; i += id) {
        const int64_t t = x[i];
        x[i] = t + x[i + 1];
        x[i + 1] = t - x[i + 1];
      }
      i0 = 2 * id - 2;
      id = 4 * id;
    } while (i0 < n - 1);
  }

  // L-shaped butterflies, stage lengths 4 .. n.
  const int32_t(*tw)[4] = rfft_twiddle;
  for (int L = 4; L <= n; L *= 2) {
    const int q = L / 4, e = L / 8;
    int s = 0, id = 2 * L;
    do {
      for (int g = s; g < n; g += id) {
        const int a = g, b = g + q, c = g + 2 * q, d = g + 3 * q;
        const int64_t t = x[d] + x[c];
        x[d] = x[d] - x[c];
        x[c] = x[a] - t;
        x[a] = x[a] + t;
        if (q != 1) {
          const int a1 = a + e, b1 = b + e, c1 = c + e, d1 = d + e;
          const int64_t C = x[c1], D = x[d1];
          const int64_t t1 = Q::mul(C + D, kSqrtHalfQ20);
          x[d1] = x[b1] - t1;
          x[c1] = -t1 - x[b1];
          const int64_t t2 = Q::mul(C - D, kSqrtHalfQ20);
          x[b1] = x[a1] - t2;
          x[a1] = x[a1] + t2;
        }
      }
      s = 2 * id - L;
      id = 4 * id;
    } while (s < n);

    for (int j = 1; j < e; ++j) {
      const int32_t cc1 = (*tw)[0], ss1 = (*tw)[1], cc3 = (*tw)[2], ss3 = (*tw)[3];
      ++tw;
      s = 0;
      id = 2 * L;
      do {
        for (int g = s; g < n; g += id) {
          const int i1 = g + j, i2 = i1 + q, i3 = i2 + q, i4 = i3 + q;
          const int i5 = g + q - j, i6 = i5 + q, i7 = i6 + q, i8 = i7 + q;
          const int64_t t1 = Q::sum(x[i3], cc1, x[i7], ss1);
          const int64_t t2 = Q::sum(x[i7], cc1, x[i3], -ss1);
          const int64_t t3 = Q::sum(x[i4], cc3, x[i8], ss3);
          const int64_t t4 = Q::sum(x[i8], cc3, x[i4], -ss3);
          const int64_t t5 = t1 + t3, t6 = t2 + t4;
          const int64_t t3d = t1 - t3, t4d = t2 - t4;
          const int64_t X1 = x[i1], X2 = x[i2], X5 = x[i5], X6 = x[i6];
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

}  // namespace

void rfft_fix(int32_t* x32, int n, int m) {
  // The table covers stage lengths up to 2^11; a larger or inconsistent size
  // would read past it.
  if (x32 == nullptr || m < 0 || m > kRfftMaxLog2 || n != (1 << m)) return;

  // Loud frames (input scaled by 1024, transform gain up to n) leave the
  // 32-bit range before the final scaling, so every intermediate is 64-bit.
  // Every intermediate stays below 2 n max|x|: for n max|x| < 2^40 the
  // plain 64-bit product sums cannot overflow (all frames of the
  // spectrogram, whose input is at most 2^25); larger inputs take the split
  // products, which give the same values.
  int64_t x[1 << kRfftMaxLog2];
  int64_t peak = 0;
  for (int i = 0; i < n; ++i) {
    x[i] = x32[i];
    peak = std::max(peak, x[i] < 0 ? -x[i] : x[i]);
  }
  if (peak < (int64_t{1} << (40 - m)))
    transform<PlainQ20>(x, n);
  else
    transform<WideQ20>(x, n);
  for (int i = 0; i < n; ++i) x32[i] = final_scale(x[i]);
}

bool kkfft(float* re, float* im, int n, int m) {
  if (re == nullptr || im == nullptr || m < 1 || m > 16 || n != (1 << m)) return false;
  // Bit-reversal permutation.
  for (int i = 1, j = 0; i < n; ++i) {
    int bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  const float pi = 3.14159265358979f;
  for (int len = 2; len <= n; len *= 2) {
    const int half = len / 2;
    const float step = -2.0f * pi / static_cast<float>(len);
    for (int k = 0; k < half; ++k) {
      const float ang = step * static_cast<float>(k);
      const float wr = std::cos(ang), wi = std::sin(ang);
      for (int s = k; s < n; s += len) {
        const int t = s + half;
        const float xr = re[t] * wr - im[t] * wi;
        const float xi = re[t] * wi + im[t] * wr;
        re[t] = re[s] - xr;
        im[t] = im[s] - xi;
        re[s] = re[s] + xr;
        im[s] = im[s] + xi;
      }
    }
  }
  return true;
}

bool InitFrameData(float*& frame) {
  frame = new (std::nothrow) float[kFrameLen]();
  return frame != nullptr;
}

bool InitFFTData(float*& re, float*& im, float*& power) {
  re = new (std::nothrow) float[kFrameLen]();
  im = new (std::nothrow) float[kFrameLen]();
  power = new (std::nothrow) float[kFrameLen]();
  if (re && im && power) return true;
  FreeFFTData(re, im, power);
  return false;
}

void FreeFrameData(float*& frame) {
  delete[] frame;
  frame = nullptr;
}

void FreeFFTData(float*& re, float*& im, float*& power) {
  delete[] re;
  delete[] im;
  delete[] power;
  re = im = power = nullptr;
}
