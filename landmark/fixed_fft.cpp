// Split-radix real-input FFT (Sorensen, Jones, Heideman, Burrus 1987) on
// fixed-point data, and the unreferenced single-precision complex FFT.
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "landmark/landmark.h"
#include "landmark/landmark_internal.h"

using landmark_internal::final_scale;
using landmark_internal::kRev11;
using landmark_internal::kSqrtHalfQ20;

namespace {

// The Q20 product sums of the transform. sum is floor((a*b + c*d) / 2^20) and
// diff is floor((a*b - c*d) / 2^20), the same value as sum with -d (the
// products are exact integers either way); the factors are Q20 twiddles held
// in 64 bits.
struct PlainQ20 {
  // |a|, |c| < 2^41 and |b|, |d| <= 2^20: each product and the sum stay below 2^62.
  static int64_t sum(int64_t a, int64_t b, int64_t c, int64_t d) { return (a * b + c * d) >> 20; }
  static int64_t diff(int64_t a, int64_t b, int64_t c, int64_t d) { return (a * b - c * d) >> 20; }
  static int64_t mul(int64_t a, int32_t b) { return landmark_internal::q20_mul(a, b); }
};

struct WideQ20 {
  // The split form of landmark_internal::q20_sum_wide, for any |a|, |c| < 2^61.
  static int64_t sum(int64_t a, int64_t b, int64_t c, int64_t d) {
    const int64_t ah = a >> 20, al = a & 0xFFFFF;
    const int64_t ch = c >> 20, cl = c & 0xFFFFF;
    return ah * b + ch * d + ((al * b + cl * d) >> 20);
  }
  static int64_t diff(int64_t a, int64_t b, int64_t c, int64_t d) {
    const int64_t ah = a >> 20, al = a & 0xFFFFF;
    const int64_t ch = c >> 20, cl = c & 0xFFFFF;
    return ah * b - ch * d + ((al * b - cl * d) >> 20);
  }
  static int64_t mul(int64_t a, int32_t b) { return landmark_internal::q20_mul_wide(a, b); }
};

// rfft_twiddle widened to 64 bits once, so that the butterflies multiply by
// memory operands without sign extension.
struct Twiddle64 {
  int64_t cc1, ss1, cc3, ss3;
};
const Twiddle64* twiddle64() {
  static const Twiddle64* const table = [] {
    static Twiddle64 t[kRfftTwiddleCount];
    for (int i = 0; i < kRfftTwiddleCount; ++i)
      t[i] = {rfft_twiddle[i][0], rfft_twiddle[i][1], rfft_twiddle[i][2], rfft_twiddle[i][3]};
    return t;
  }();
  return table;
}

// The j-butterflies of one group (j = 1 .. q/2 - 1) for a quarter length
// q fixed at compile time, so that the slot offsets q, 2q and 3q are
// constants of the addressing and not registers.
template <typename Q, int kQ>
void j_butterflies_q(int64_t* xg, const Twiddle64* tw) {
  for (int j = 1; j < kQ / 2; ++j) {
    const Twiddle64& w = tw[j - 1];
    const int64_t cc1 = w.cc1, ss1 = w.ss1, cc3 = w.cc3, ss3 = w.ss3;
    int64_t* const p1 = xg + j;       // i1; i2, i3, i4 follow at q, 2q, 3q
    int64_t* const p5 = xg + kQ - j;  // i5; i6, i7, i8 follow at q, 2q, 3q
    // All eight slots belong to this butterfly alone: each old value is
    // read before its slot is written, and results are stored as soon
    // as they are known, which keeps few values live at a time.
    const int64_t X3 = p1[2 * kQ], X7 = p5[2 * kQ];
    const int64_t t1 = Q::sum(X3, cc1, X7, ss1);
    const int64_t t2 = Q::diff(X7, cc1, X3, ss1);
    const int64_t X4 = p1[3 * kQ], X8 = p5[3 * kQ];
    const int64_t t3 = Q::sum(X4, cc3, X8, ss3);
    const int64_t t4 = Q::diff(X8, cc3, X4, ss3);
    const int64_t t5 = t1 + t3, t6 = t2 + t4;
    const int64_t t3d = t1 - t3, t4d = t2 - t4;
    const int64_t X6 = p5[kQ];
    p1[2 * kQ] = t6 - X6;
    p5[3 * kQ] = t6 + X6;
    const int64_t X1 = p1[0];
    p5[kQ] = X1 - t5;
    p1[0] = X1 + t5;
    const int64_t X2 = p1[kQ];
    p5[2 * kQ] = -t3d - X2;
    p1[3 * kQ] = X2 - t3d;
    const int64_t X5 = p5[0];
    p5[0] = X5 - t4d;
    p1[kQ] = X5 + t4d;
  }
}

template <typename Q>
void j_butterflies(int64_t* xg, const Twiddle64* tw, int q) {
  switch (q) {
    case 4:
      return j_butterflies_q<Q, 4>(xg, tw);
    case 8:
      return j_butterflies_q<Q, 8>(xg, tw);
    case 16:
      return j_butterflies_q<Q, 16>(xg, tw);
    case 32:
      return j_butterflies_q<Q, 32>(xg, tw);
    case 64:
      return j_butterflies_q<Q, 64>(xg, tw);
    case 128:
      return j_butterflies_q<Q, 128>(xg, tw);
    case 256:
      return j_butterflies_q<Q, 256>(xg, tw);
    case 512:
      return j_butterflies_q<Q, 512>(xg, tw);
    default:
      return;  // q <= 2: no j-butterflies (e <= 1)
  }
}

// Steps 2 and 3 of the transform on 64-bit data that is already in
// bit-reversed order; Q decides how the Q20 product sums are formed (both
// forms give the same values where both apply).
//
// Within one stage every butterfly reads and writes its own slots only (the
// group blocks [g, g + L) are disjoint, and in a block the j-butterflies use
// offsets j and q - j, 1 <= j < e, apart from the e-offset slots of the
// group's first butterfly), so the stage may visit them in any order: here
// group by group, each group's butterflies in j order through one base
// pointer, with the stage's twiddle entries read in the order j = 1 .. e - 1
// as before. Every value is formed by the same operations on the same
// operands, so the result is the same bit for bit.
template <typename Q>
void transform(int64_t* x, int n) {
  if (n - 1 > 0) {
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
  const Twiddle64* tw = twiddle64();
  for (int L = 4; L <= n; L *= 2) {
    const int q = L / 4, e = L / 8;
    int s = 0, id = 2 * L;
    do {
      for (int g = s; g < n; g += id) {
        int64_t* const xg = x + g;
        {
          const int64_t t = xg[3 * q] + xg[2 * q];
          xg[3 * q] = xg[3 * q] - xg[2 * q];
          xg[2 * q] = xg[0] - t;
          xg[0] = xg[0] + t;
        }
        if (q != 1) {
          int64_t* const a1 = xg + e;
          const int64_t C = a1[2 * q], D = a1[3 * q];
          const int64_t t1 = Q::mul(C + D, kSqrtHalfQ20);
          a1[3 * q] = a1[q] - t1;
          a1[2 * q] = -t1 - a1[q];
          const int64_t t2 = Q::mul(C - D, kSqrtHalfQ20);
          a1[q] = a1[0] - t2;
          a1[0] = a1[0] + t2;
        }
        j_butterflies<Q>(xg, tw, q);
      }
      s = 2 * id - L;
      id = 4 * id;
    } while (s < n);
    if (e > 1) tw += e - 1;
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
  // Step 1, the bit-reversal permutation, is done by the widening copy:
  // slot i receives input rev(i), exactly what the pairwise swaps give.
  // The peak magnitude comes from the smallest and largest input (a loop
  // the compiler vectorises); max(hi, -lo) is max |x| exactly.
  int32_t lo = x32[0], hi = x32[0];
  for (int i = 1; i < n; ++i) {
    lo = std::min(lo, x32[i]);
    hi = std::max(hi, x32[i]);
  }
  const int64_t peak = std::max<int64_t>(hi, -static_cast<int64_t>(lo));
  int64_t x[1 << kRfftMaxLog2];
  const int shift = kRfftMaxLog2 - m;
  // The two sizes in use (the spectrogram's 2048 and the tracker's 1024
  // points) index with a constant shift.
  if (shift == 0)
    for (int i = 0; i < n; ++i) x[i] = x32[kRev11.v[i]];
  else if (shift == 1)
    for (int i = 0; i < n; ++i) x[i] = x32[kRev11.v[i] >> 1];
  else
    for (int i = 0; i < n; ++i) x[i] = x32[kRev11.v[i] >> shift];
  if (peak < (int64_t{1} << (40 - m)))
    transform<PlainQ20>(x, n);
  else
    transform<WideQ20>(x, n);
  if (peak < (int64_t{1} << (39 - m))) {
    // Here every value is below 2 n peak < 2^40 in magnitude, so t = v >> 9
    // lies in [-2^31, 2^31) and fits int32, and (t >> 1) + (t & 1) is
    // ((v >> 9) + 1) >> 1 (for even t both are t / 2, for odd t both are
    // (t + 1) / 2) without forming t + 1, which could leave int32; the
    // result lies in [-2^30, 2^30], so final_scale would not saturate. The
    // low 32 bits of v >> 9 are those of the logical shift, a loop on 32-bit
    // lanes the compiler vectorises.
    for (int i = 0; i < n; ++i) {
      const auto t = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x[i]) >> 9));
      x32[i] = (t >> 1) + (t & 1);
    }
  } else {
    for (int i = 0; i < n; ++i) x32[i] = final_scale(x[i]);
  }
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
