// The single-precision complex FFT kkfft and the frame buffer helpers of the
// landmark module. Nothing in the library calls them; they stay part of its
// surface for native callers.
#include <cmath>
#include <new>
#include <utility>

#include "landmark/landmark.h"

// Puts both arrays in bit-reversed order, then merges blocks of length 2, 4, up to n in place; the
// output is not scaled by 1/n.
bool kkfft(float* re, float* im, int n, int m) {
  if (re == nullptr || im == nullptr || m < 1 || m > 16 || n != (1 << m)) return false;
  // Bit-reversal permutation.
  for (int i = 1, j = 0; i < n; ++i) {
    int bit = n >> 1;
    // Adds one to j from the top bit down: for n = 8, j runs 4, 2, 6, 1, 5, 3, 7.
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    // Swaps each pair once; a second swap would undo the first.
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  const float pi = 3.14159265358979f;
  for (int len = 2; len <= n; len *= 2) {
    const int half = len / 2;
    const float step = -2.0f * pi / static_cast<float>(len);
    // With k outside s, each twiddle is computed once per stage.
    for (int k = 0; k < half; ++k) {
      const float ang = step * static_cast<float>(k);
      const float wr = std::cos(ang), wi = std::sin(ang);
      for (int s = k; s < n; s += len) {
        const int t = s + half;
        const float xr = re[t] * wr - im[t] * wi;
        const float xi = re[t] * wi + im[t] * wr;
        // The upper slot is written first, while re[s] and im[s] still hold their old values.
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
  // Overwrites the pointer without freeing it, so release an earlier buffer first.
  frame = new (std::nothrow) float[kFrameLen]();
  return frame != nullptr;
}

bool InitFFTData(float*& re, float*& im, float*& power) {
  re = new (std::nothrow) float[kFrameLen]();
  im = new (std::nothrow) float[kFrameLen]();
  power = new (std::nothrow) float[kFrameLen]();
  if (re && im && power) return true;
  // Some pointers may be null here, which delete[] ignores.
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
