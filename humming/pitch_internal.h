// Internals of the humming folder: the single-precision log10 used by every
// contour step, the tracker's second (Q15) transform and its Viterbi steps.
// Included by humming/*.cpp and by the tests; not part of the public API.
#pragma once

#include <cmath>
#include <cstdint>

#include "humming/humming.h"
#include "landmark/landmark.h"

namespace humming_internal {

// log2(x) is formed as log10(x) * 3.321928f, the float nearest 1 / log10(2).
constexpr float kLog2Of10 = 3.321928f;
static_assert(kLog2Of10 == static_cast<float>(3.321928094887362),
              "3.321928f is the float nearest 1 / log10(2)");

// Correctly rounded single-precision log10 of a positive float, the same
// bits on every platform (see humming/single_log10.cpp for the proof by
// exhaustive scan and its 31 table entries).
float log10_single(float x);

// The inputs answered from the table (for the tests); count receives 31.
const uint32_t* log10_exception_inputs(int* count);

// log10(x) * 3.321928 in single precision: log2 of a pitch in octaves.
inline float log2_single(float x) { return log10_single(x) * kLog2Of10; }

// Points of both tracker transforms.
constexpr int kAcfPoints = 1024;
constexpr int kAcfLog2 = 10;

// Q15 twiddle factors of the second transform: the rule of rfft_twiddle
// (landmark/landmark.h) scaled by 2^15, for the stage lengths 16 .. 1024
// (247 entries {cos a, sin a, cos 3a, sin 3a}). Constant data.
constexpr int kAcfTwiddleCount = 247;
extern const int32_t acf_twiddle_q15[kAcfTwiddleCount][4];
// 2^15 / sqrt(2) in Q15.
constexpr int32_t kSqrtHalfQ15 = 23170;

// Steps 1 to 3 of the split-radix real FFT (bit reversal, length-two
// butterflies, L-shaped butterflies) on 1024 values of V, in place, without
// final scaling. Ops::mul(a, b) and Ops::mul2(a, b, c, d) return the rounded
// products a*b / 2^15 and (a*b + c*d) / 2^15 for Q15 factors b and d. V is
// int64_t in the tracker; the tests run it on a value type that records
// magnitudes.
// Bit-reversed 10-bit indices of the transform's permutation.
struct AcfBitReverse {
  uint16_t v[kAcfPoints];
  constexpr AcfBitReverse() : v() {
    for (int i = 0; i < kAcfPoints; ++i) {
      int r = 0;
      for (int b = 0; b < kAcfLog2; ++b) r |= ((i >> b) & 1) << (kAcfLog2 - 1 - b);
      v[i] = static_cast<uint16_t>(r);
    }
  }
};
inline constexpr AcfBitReverse kAcfRev{};

// The j-butterflies (jj = 1 .. e - 1, e = q / 2) of one group whose block
// starts at xg, for a quarter length q fixed at compile time so that the
// slot offsets q, 2q and 3q are constants of the addressing.
template <typename V, typename Ops, int kQ>
void acf_j_butterflies(V* xg, const int32_t (*tw)[4]) {
  for (int jj = 1; jj < kQ / 2; ++jj) {
    const int32_t* const w = tw[jj - 1];
    const int32_t cc1 = w[0], ss1 = w[1], cc3 = w[2], ss3 = w[3];
    V* const p1 = xg + jj;       // i1; i2, i3, i4 follow at q, 2q, 3q
    V* const p5 = xg + kQ - jj;  // i5; i6, i7, i8 follow at q, 2q, 3q
    // Each old value is read before its slot is written; results are
    // stored as soon as they are known, keeping few values live.
    const V X3 = p1[2 * kQ], X7 = p5[2 * kQ];
    const V t1 = Ops::mul2(X3, cc1, X7, ss1);
    const V t2 = Ops::mul2(X7, cc1, X3, -ss1);
    const V X4 = p1[3 * kQ], X8 = p5[3 * kQ];
    const V t3 = Ops::mul2(X4, cc3, X8, ss3);
    const V t4 = Ops::mul2(X8, cc3, X4, -ss3);
    const V t5 = t1 + t3, t6 = t2 + t4;
    const V t3d = t1 - t3, t4d = t2 - t4;
    const V X6 = p5[kQ];
    p1[2 * kQ] = t6 - X6;
    p5[3 * kQ] = t6 + X6;
    const V X1 = p1[0];
    p5[kQ] = X1 - t5;
    p1[0] = X1 + t5;
    const V X2 = p1[kQ];
    p5[2 * kQ] = -t3d - X2;
    p1[3 * kQ] = X2 - t3d;
    const V X5 = p5[0];
    p5[0] = X5 - t4d;
    p1[kQ] = X5 + t4d;
  }
}

// Steps 2 and 3 (length-two and L-shaped butterflies) on 1024 values that are
// already in bit-reversed order.
//
// Within one stage every butterfly reads and writes its own slots only (the
// group blocks [g, g + L) are disjoint; in a block the j-butterflies use the
// offsets j and q - j, 1 <= j < e, apart from the 0 and e offsets of the
// group's first butterfly), so the stage visits them group by group, each
// group's butterflies in j order through two base pointers, reading the
// stage's twiddles for j = 1 .. e - 1. Each value is formed by the same
// operations on the same operands as in the stage-wide j-major order, so the
// result is the same bit for bit.
//
// With outputs <= 128 only x[0 .. outputs - 1] receive the transform's
// values (the other slots are left with intermediate values): the last stage
// (L = 1024, one group, q = 256) writes slot 0 from x[0], x[512] and x[768],
// and slot j (1 <= j < 128) as X1 + t5 of its j-butterfly alone, from the
// same operands by the same operations; its other results (slots 128 ..
// 1023) are not formed. Any other value of outputs gives every slot.
template <typename V, typename Ops>
void acf_butterflies(V* x, int outputs = kAcfPoints) {
  constexpr int n = kAcfPoints;
  const bool pruned = outputs <= 128;
  const int last_full = pruned ? n / 2 : n;
  // Length-two butterflies.
  int i0 = 0, id = 4;
  do {
    for (int i = i0; i < n; i += id) {
      const V t = x[i];
      x[i] = t + x[i + 1];
      x[i + 1] = t - x[i + 1];
    }
    i0 = 2 * id - 2;
    id = 4 * id;
  } while (i0 < n - 1);

  // L-shaped butterflies, stage lengths 4 .. 1024.
  const int32_t(*tw)[4] = acf_twiddle_q15;
  for (int L = 4; L <= last_full; L *= 2) {
    const int q = L / 4, e = L / 8;
    int s = 0;
    id = 2 * L;
    do {
      for (int g = s; g < n; g += id) {
        V* const xg = x + g;
        {
          const V t = xg[3 * q] + xg[2 * q];
          xg[3 * q] = xg[3 * q] - xg[2 * q];
          xg[2 * q] = xg[0] - t;
          xg[0] = xg[0] + t;
        }
        if (q != 1) {
          V* const a1 = xg + e;
          const V C = a1[2 * q], D = a1[3 * q];
          const V t1 = Ops::mul(C + D, kSqrtHalfQ15);
          a1[3 * q] = a1[q] - t1;
          a1[2 * q] = -t1 - a1[q];
          const V t2 = Ops::mul(C - D, kSqrtHalfQ15);
          a1[q] = a1[0] - t2;
          a1[0] = a1[0] + t2;
        }
        switch (q) {
          case 4:
            acf_j_butterflies<V, Ops, 4>(xg, tw);
            break;
          case 8:
            acf_j_butterflies<V, Ops, 8>(xg, tw);
            break;
          case 16:
            acf_j_butterflies<V, Ops, 16>(xg, tw);
            break;
          case 32:
            acf_j_butterflies<V, Ops, 32>(xg, tw);
            break;
          case 64:
            acf_j_butterflies<V, Ops, 64>(xg, tw);
            break;
          case 128:
            acf_j_butterflies<V, Ops, 128>(xg, tw);
            break;
          case 256:
            acf_j_butterflies<V, Ops, 256>(xg, tw);
            break;
          default:
            break;  // q <= 2: no j-butterflies (e <= 1)
        }
      }
      s = 2 * id - L;
      id = 4 * id;
    } while (s < n);
    if (e > 1) tw += e - 1;
  }
  if (pruned) {
    constexpr int q = n / 4, e = n / 8;
    {
      const V t = x[3 * q] + x[2 * q];
      x[0] = x[0] + t;
    }
    const int jend = outputs < e ? outputs : e;
    for (int jj = 1; jj < jend; ++jj) {
      const int32_t* const w = tw[jj - 1];
      V* const p1 = x + jj;
      V* const p5 = x + q - jj;
      const V X3 = p1[2 * q], X7 = p5[2 * q];
      const V t1 = Ops::mul2(X3, w[0], X7, w[1]);
      const V X4 = p1[3 * q], X8 = p5[3 * q];
      const V t3 = Ops::mul2(X4, w[2], X8, w[3]);
      const V t5 = t1 + t3;
      p1[0] = p1[0] + t5;
    }
  }
}

// Steps 1 to 3: the bit-reversal permutation (the pairwise swaps
// i <-> rev(i)), then acf_butterflies.
template <typename V, typename Ops>
void acf_transform_core(V* x) {
  constexpr int n = kAcfPoints;
  for (int i = 0; i < n; ++i) {
    const int j = kAcfRev.v[i];
    if (i < j) {
      const V t = x[i];
      x[i] = x[j];
      x[j] = t;
    }
  }
  acf_butterflies<V, Ops>(x);
}

// The tracker's second transform: 64-bit values, product sums formed in 64
// bits and shifted right arithmetically by 15 (see the range proof in
// humming/pitch_acf.cpp).
void acf_transform_q15(int64_t* p);
// The same transform on values already in bit-reversed order (slot i holds
// the value of position rev(i)): steps 2 and 3 alone. With outputs <= 128
// only p[0 .. outputs - 1] receive their values (acf_butterflies).
void acf_transform_q15_reversed(int64_t* p, int outputs = kAcfPoints);

// Integer autocorrelation of one frame of mean-removed float samples
// (frame_len <= 512 values): acf[lag] for lag = 0 .. max_lag - 1 and
// acf[max_lag] = 0, before normalisation. acf has room for 512 values.
void frame_acf(const float* samples, int32_t frame_len, int32_t max_lag, float* acf);
// frame_acf of count frames, samples[l] into acf[l], their first transforms
// taken several at a time (rfft_fix_lanes; the same values). With a null work
// area each frame goes through frame_acf.
void frame_acf_lanes(const float* const* samples, int count, int32_t frame_len, int32_t max_lag,
                     float* const* acf, landmark_internal::FftLaneWork* work);

// Peak picking on the normalised autocorrelation acf[min_lag .. max_lag]
// (acf[max_lag] = 0): appends up to 9 voiced candidates to *fr in order of
// increasing lag. Zeroes the values below 0.05 that precede each run.
void pick_candidates(pitch_frame_t* fr, float* acf, int32_t min_lag, int32_t max_lag,
                     float sample_rate);

// Path step of frame t (0 .. frame_count - 1): back and score of every
// candidate of state->frames[t].
void path_step(pitch_t* state, int32_t t);

// Index of the candidate that ends the best path in frame `last`.
int32_t path_end(const pitch_t* state, int32_t last);

// Traces the best path from its end back into contour[0 .. frame_count - 1].
void path_trace(pitch_t* state);

}  // namespace humming_internal
