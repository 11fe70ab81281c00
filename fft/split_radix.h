// The split-radix butterflies of the fixed-point real FFT (Sorensen, Jones,
// Heideman, Burrus 1987), written once for every form of the transform: the
// Q20 transform on 64-bit integers (rfft_fix), the Q20 transform in vector
// lanes of exact doubles (lanes.h), and the tracker's Q15 second transform.
// Internal to fft/; the tests include it to run the butterflies on a value
// type of their own.
//
// split_radix<V, P, N> runs steps 2 and 3 of the transform (the length-two
// and the L-shaped butterflies) on N values of type V that are already in
// bit-reversed order. V needs +, - and unary -; the product policy P forms the
// rounded products, all with one vocabulary:
//
//   P::Factor                      a twiddle factor as the products take it
//   P::Twiddle {cc1, ss1, cc3, ss3}  one table entry (Factor each)
//   P::sqrt_half()                 the factor of the sqrt(1/2) butterflies
//   P::sum(a, b, c, d)             floor((a*b + c*d) / 2^s)
//   P::diff(a, b, c, d)            floor((a*b - c*d) / 2^s)
//   P::mul(a, k)                   floor(a*k / 2^s)
//
// for the policy's scale 2^s (2^20 or 2^15), the products taken exactly; tw[k]
// points at the first table entry of stage length 2^k (stage_starts).
//
// Order of the butterflies. The transform as written visits the butterflies
// stage by stage (L = 4, 8, ..., N). Here a block of N values is done depth
// first: its half and its two quarters as transforms of their own, then the
// block's own L-shaped butterfly (the length-two butterfly for N = 2). Each
// butterfly reads only values that its three sub-transforms have finished
// and writes only slots of its own block (the group blocks of one stage are
// disjoint, and in a block the j-butterflies use offsets j and q - j,
// 1 <= j < e, apart from the offsets 0 and e of the group's first
// butterfly), so every value is formed by the same operations on the same
// operands as in the stage order, and the result is the same bit for bit. A
// block of up to 512 points stays in the first-level cache while its
// sub-transforms run, and with N fixed at compile time the small blocks
// unroll into straight code.
#pragma once

#include <type_traits>

#include "fft/fft.h"

namespace sarnovi::fft {

// First entry of each stage length 2^k in a table laid out as rfft_twiddle
// (stage lengths 16, 32, ... and j = 1 .. L/8 - 1 within a stage; stages of
// length 4 and 8 take none): start[k] = table + offset of stage 2^k.
template <typename Entry>
void stage_starts(const Entry* table, int max_log2, const Entry** start) {
  int k = 0;
  for (int lg = 0; lg <= max_log2; ++lg) {
    start[lg] = table + k;
    const int e = (1 << lg) / 8;
    if (e > 1) k += e - 1;
  }
}

// The j-butterflies of one group (j = 1 .. q/2 - 1) of the block at xg for a
// quarter length kQ, with the stage's entries tw. All eight slots belong to
// this butterfly alone: each old value is read before its slot is written,
// and results are stored as soon as they are known, which keeps few values
// live at a time.
// A policy that chooses per butterfly (the lanes' LaneAdaptive) names the
// narrow policy it may take, P::Narrow, and says with P::small(a, b, c, d)
// when a butterfly whose four product operands are a .. d may take it; its
// own sum, diff and mul are the wide ones, and its factors carry both forms
// (v, and scaled for the narrow policy).
template <typename P, typename = void>
struct ChoosesPerButterfly : std::false_type {};
template <typename P>
struct ChoosesPerButterfly<P, std::void_t<typename P::Narrow>> : std::true_type {};

// A policy may also form its product sums biased (the lanes' narrow ones):
// P::sum_biased and P::diff_biased give y = floor(...) + B for a bias B under
// which y - z and y - P::reflect(z) are exactly the difference and the sum of
// the two floors (see fft/lanes.h). The j-butterflies then form t5, t6 and
// the differences from the biased values, the same integers by one
// subtraction fewer per pair.
template <typename P, typename = void>
struct BiasedSums : std::false_type {};
template <typename P>
struct BiasedSums<P, std::void_t<decltype(&P::sum_biased)>> : std::true_type {};

// t5 = t1 + t3, t6 = t2 + t4, t3d = t1 - t3 and t4d = t2 - t4 of a
// j-butterfly by the policy Q (its factors as Q takes them).
template <typename V, typename Q, typename F>
__attribute__((always_inline)) inline void j_sums(V X3, V X7, V X4, V X8, F cc1, F ss1, F cc3,
                                                  F ss3, V* t) {
  if constexpr (BiasedSums<Q>::value) {
    const V y1 = Q::sum_biased(X3, cc1, X7, ss1), y2 = Q::diff_biased(X7, cc1, X3, ss1);
    const V y3 = Q::sum_biased(X4, cc3, X8, ss3), y4 = Q::diff_biased(X8, cc3, X4, ss3);
    t[0] = y1 - Q::reflect(y3);
    t[1] = y2 - Q::reflect(y4);
    t[2] = y1 - y3;
    t[3] = y2 - y4;
  } else {
    const V t1 = Q::sum(X3, cc1, X7, ss1), t2 = Q::diff(X7, cc1, X3, ss1);
    const V t3 = Q::sum(X4, cc3, X8, ss3), t4 = Q::diff(X8, cc3, X4, ss3);
    t[0] = t1 + t3;
    t[1] = t2 + t4;
    t[2] = t1 - t3;
    t[3] = t2 - t4;
  }
}
// The same out of line, for the rare wide products of a policy that chooses
// per butterfly: a branch of their own instead of being formed beside the
// narrow ones for every butterfly.
template <typename V, typename P>
__attribute__((noinline)) void j_sums_wide(V X3, V X7, V X4, V X8, const typename P::Twiddle& w,
                                           V* t) {
  j_sums<V, P>(X3, X7, X4, X8, w.cc1, w.ss1, w.cc3, w.ss3, t);
}

template <typename V, typename P, int kQ>
inline void j_butterflies(V* xg, const typename P::Twiddle* tw) {
  for (int j = 1; j < kQ / 2; ++j) {
    const typename P::Twiddle& w = tw[j - 1];
    V* const p1 = xg + j;       // i1; i2, i3, i4 follow at q, 2q, 3q
    V* const p5 = xg + kQ - j;  // i5; i6, i7, i8 follow at q, 2q, 3q
    const V X3 = p1[2 * kQ], X7 = p5[2 * kQ];
    const V X4 = p1[3 * kQ], X8 = p5[3 * kQ];
    V t[4];  // t5, t6, t3d, t4d
    if constexpr (ChoosesPerButterfly<P>::value) {
      if (P::small(X3, X7, X4, X8)) {
        using N = typename P::Narrow;
        j_sums<V, N>(X3, X7, X4, X8, w.cc1.scaled, w.ss1.scaled, w.cc3.scaled, w.ss3.scaled, t);
      } else {
        j_sums_wide<V, P>(X3, X7, X4, X8, w, t);
      }
    } else {
      j_sums<V, P>(X3, X7, X4, X8, w.cc1, w.ss1, w.cc3, w.ss3, t);
    }
    const V t5 = t[0], t6 = t[1];
    const V t3d = t[2], t4d = t[3];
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

// The L-shaped butterfly of the block at xg for stage length L = 4 kQ, with
// the stage's twiddle entries tw: the group's first butterfly (slots 0, q,
// 2q, 3q, then the sqrt(1/2) one at offset e = q/2), then its j-butterflies.
template <typename V, typename P, int kQ>
inline void group_butterfly(V* xg, const typename P::Twiddle* tw) {
  {
    const V t = xg[3 * kQ] + xg[2 * kQ];
    xg[3 * kQ] = xg[3 * kQ] - xg[2 * kQ];
    xg[2 * kQ] = xg[0] - t;
    xg[0] = xg[0] + t;
  }
  if constexpr (kQ > 1) {
    V* const a1 = xg + kQ / 2;
    const V C = a1[2 * kQ], D = a1[3 * kQ];
    const V t1 = P::mul(C + D, P::sqrt_half());
    a1[3 * kQ] = a1[kQ] - t1;
    a1[2 * kQ] = -t1 - a1[kQ];
    const V t2 = P::mul(C - D, P::sqrt_half());
    a1[kQ] = a1[0] - t2;
    a1[0] = a1[0] + t2;
    j_butterflies<V, P, kQ>(xg, tw);  // none for kQ = 2
  }
}

// The block's butterfly for callers that read only slots 0 .. outputs - 1
// (outputs <= kQ / 2): slot 0 from x[0], x[2q] and x[3q], and slot j
// (1 <= j < outputs) as X1 + t5 of its j-butterfly alone, from the same
// operands by the same operations; the other slots are not formed.
template <typename V, typename P, int kQ>
inline void group_butterfly_pruned(V* xg, const typename P::Twiddle* tw, int outputs) {
  xg[0] = xg[0] + (xg[3 * kQ] + xg[2 * kQ]);
  for (int j = 1; j < outputs; ++j) {
    const typename P::Twiddle& w = tw[j - 1];
    V* const p1 = xg + j;
    V* const p5 = xg + kQ - j;
    const V t1 = P::sum(p1[2 * kQ], w.cc1, p5[2 * kQ], w.ss1);
    const V t3 = P::sum(p1[3 * kQ], w.cc3, p5[3 * kQ], w.ss3);
    p1[0] = p1[0] + (t1 + t3);
  }
}

// The block's butterfly for callers that read only slots 0 .. outputs - 1
// with outputs <= kQ (the block's first quarter): slot 0 from x[0], x[2q] and
// x[3q], slot q/2 as a1[0] + t2 of the sqrt(1/2) butterfly, and of each
// j-butterfly slot j as X1 + t5 and slot q - j as X5 - t4d, from the same
// operands by the same operations, where they are read (slot q - j only for
// j > q - outputs, and t2, t4 only there). It reads the block's first half
// only at slots 0 .. q - 1.
template <typename V, typename P, int kQ>
inline void group_butterfly_low(V* xg, const typename P::Twiddle* tw, int outputs) {
  xg[0] = xg[0] + (xg[3 * kQ] + xg[2 * kQ]);
  if constexpr (kQ > 1) {
    if (outputs > kQ / 2) {
      V* const a1 = xg + kQ / 2;
      const V t2 = P::mul(a1[2 * kQ] - a1[3 * kQ], P::sqrt_half());
      a1[0] = a1[0] + t2;
    }
    // j < both: slot j alone; j >= both: slots j and q - j.
    const int both = kQ - outputs + 1;
    const int low_end = both < outputs ? both : outputs;
    int j = 1;
    for (; j < low_end && j < kQ / 2; ++j) {
      const typename P::Twiddle& w = tw[j - 1];
      V* const p1 = xg + j;
      V* const p5 = xg + kQ - j;
      const V t1 = P::sum(p1[2 * kQ], w.cc1, p5[2 * kQ], w.ss1);
      const V t3 = P::sum(p1[3 * kQ], w.cc3, p5[3 * kQ], w.ss3);
      p1[0] = p1[0] + (t1 + t3);
    }
    for (j = both > 1 ? both : 1; j < kQ / 2; ++j) {
      const typename P::Twiddle& w = tw[j - 1];
      V* const p1 = xg + j;
      V* const p5 = xg + kQ - j;
      const V X3 = p1[2 * kQ], X7 = p5[2 * kQ];
      const V t1 = P::sum(X3, w.cc1, X7, w.ss1);
      const V t2 = P::diff(X7, w.cc1, X3, w.ss1);
      const V X4 = p1[3 * kQ], X8 = p5[3 * kQ];
      const V t3 = P::sum(X4, w.cc3, X8, w.ss3);
      const V t4 = P::diff(X8, w.cc3, X4, w.ss3);
      const V t5 = t1 + t3, t4d = t2 - t4;
      p1[0] = p1[0] + t5;
      p5[0] = p5[0] - t4d;
    }
  }
}

// The block's butterfly for callers that read only its first half, slots
// 0 .. 2q - 1: the slots 0, q/2 and 3q/2 of its first and sqrt(1/2)
// butterflies (slot q keeps its value), and slots j, q - j, q + j and
// 2q - j of each j-butterfly, from the same operands by the same
// operations. It reads the block's first half only at slots 0 .. q.
template <typename V, typename P, int kQ>
inline void group_butterfly_half(V* xg, const typename P::Twiddle* tw) {
  xg[0] = xg[0] + (xg[3 * kQ] + xg[2 * kQ]);
  if constexpr (kQ > 1) {
    V* const a1 = xg + kQ / 2;
    const V t2 = P::mul(a1[2 * kQ] - a1[3 * kQ], P::sqrt_half());
    a1[kQ] = a1[0] - t2;
    a1[0] = a1[0] + t2;
    for (int j = 1; j < kQ / 2; ++j) {
      const typename P::Twiddle& w = tw[j - 1];
      V* const p1 = xg + j;
      V* const p5 = xg + kQ - j;
      const V X3 = p1[2 * kQ], X7 = p5[2 * kQ];
      const V t1 = P::sum(X3, w.cc1, X7, w.ss1);
      const V t2j = P::diff(X7, w.cc1, X3, w.ss1);
      const V X4 = p1[3 * kQ], X8 = p5[3 * kQ];
      const V t3 = P::sum(X4, w.cc3, X8, w.ss3);
      const V t4 = P::diff(X8, w.cc3, X4, w.ss3);
      const V t5 = t1 + t3, t4d = t2j - t4;
      const V X1 = p1[0];
      p5[kQ] = X1 - t5;
      p1[0] = X1 + t5;
      const V X5 = p5[0];
      p5[0] = X5 - t4d;
      p1[kQ] = X5 + t4d;
    }
  }
}

// Steps 2 and 3 on a block of up to eight points, always inlined: straight
// code, and a caller that knows some of the values (split_radix_block_sparse)
// lets the compiler fold what it can on them.
template <typename V, typename P, int N, int kLog2N>
inline __attribute__((always_inline)) void split_radix_small(V* x,
                                                             const typename P::Twiddle* const* tw) {
  static_assert(N <= 8, "the small blocks");
  if constexpr (N == 2) {
    const V t = x[0];
    x[0] = t + x[1];
    x[1] = t - x[1];
  } else if constexpr (N > 2) {
    split_radix_small<V, P, N / 2, kLog2N - 1>(x, tw);
    split_radix_small<V, P, N / 4, kLog2N - 2>(x + N / 2, tw);
    split_radix_small<V, P, N / 4, kLog2N - 2>(x + 3 * N / 4, tw);
    group_butterfly<V, P, N / 4>(x, tw[kLog2N]);
  }
}

// Steps 2 and 3 on the block x[0, N), N = 2^kLog2N, depth first (see the top
// of this file); tw as stage_starts gives it for P's table.
template <typename V, typename P, int N, int kLog2N>
inline void split_radix_block(V* x, const typename P::Twiddle* const* tw) {
  if constexpr (N <= 8) {
    split_radix_small<V, P, N, kLog2N>(x, tw);
  } else {
    split_radix_block<V, P, N / 2, kLog2N - 1>(x, tw);
    split_radix_block<V, P, N / 4, kLog2N - 2>(x + N / 2, tw);
    split_radix_block<V, P, N / 4, kLog2N - 2>(x + 3 * N / 4, tw);
    group_butterfly<V, P, N / 4>(x, tw[kLog2N]);
  }
}

// split_radix_block for a block whose slots other than 0, 4, 8, ... hold
// zero (V{}), as the bit-reversed slots of an input of which only the first
// quarter can be non-zero do: c[i] holds the value of slot 4i (N >= 4 values
// of x, N / 4 of c, which must not overlap x and is only read). The blocks
// of four and eight points (split_radix_small_sparse) run split_radix_small's
// operations in its order, with the zero slots as the literal z = V{}, in
// named values instead of memory: each slot receives the value that
// split_radix_block gives the whole array, bit for bit, and the compiler
// folds only the operations on z whose result it knows (a - z is a, z + z
// and z - z are z, whatever the sign of a zero a). The larger blocks
// recurse as split_radix_block does.
template <typename V, typename P, int N, int kLog2N>
inline __attribute__((always_inline)) void split_radix_small_sparse(
    V* x, const V* c, const typename P::Twiddle* const* tw) {
  static_assert(N == 4 || N == 8, "the sparse leaves");
  const V z = {};
  // The block of four at x (slot 0 holds c[0]): its half, the length-two
  // butterfly, then the group's first butterfly (kQ = 1).
  const V h0 = c[0] + z, h1 = c[0] - z;
  const V t = z + z;
  const V y3 = z - z, y2 = h0 - t, y0 = h0 + t, y1 = h1;
  if constexpr (N == 4) {
    (void)tw;
    x[0] = y0;
    x[1] = y1;
    x[2] = y2;
    x[3] = y3;
  } else {
    // The two blocks of two at x + 4 (slot 4 holds c[1]) and x + 6, then the
    // group's butterfly for kQ = 2 (no j-butterflies).
    const V y4 = c[1] + z, y5 = c[1] - z;
    const V y6 = z + z, y7 = z - z;
    const V u = y6 + y4;
    x[6] = y6 - y4;
    x[4] = y0 - u;
    x[0] = y0 + u;
    const V t1 = P::mul(y5 + y7, P::sqrt_half());
    x[7] = y3 - t1;
    x[5] = -t1 - y3;
    const V t2 = P::mul(y5 - y7, P::sqrt_half());
    x[3] = y1 - t2;
    x[1] = y1 + t2;
    x[2] = y2;
  }
}
template <typename V, typename P, int N, int kLog2N>
inline void split_radix_block_sparse(V* x, const V* c, const typename P::Twiddle* const* tw) {
  static_assert(N >= 4, "c holds every fourth slot");
  if constexpr (N <= 8) {
    split_radix_small_sparse<V, P, N, kLog2N>(x, c, tw);
  } else {
    split_radix_block_sparse<V, P, N / 2, kLog2N - 1>(x, c, tw);
    split_radix_block_sparse<V, P, N / 4, kLog2N - 2>(x + N / 2, c + N / 8, tw);
    split_radix_block_sparse<V, P, N / 4, kLog2N - 2>(x + 3 * N / 4, c + 3 * N / 16, tw);
    group_butterfly<V, P, N / 4>(x, tw[kLog2N]);
  }
}

// split_radix_block for callers that read only the block's first half
// (group_butterfly_half; its own first half formed whole), N >= 8.
template <typename V, typename P, int N, int kLog2N>
inline void split_radix_block_half(V* x, const typename P::Twiddle* const* tw) {
  split_radix_block<V, P, N / 2, kLog2N - 1>(x, tw);
  split_radix_block<V, P, N / 4, kLog2N - 2>(x + N / 2, tw);
  split_radix_block<V, P, N / 4, kLog2N - 2>(x + 3 * N / 4, tw);
  group_butterfly_half<V, P, N / 4>(x, tw[kLog2N]);
}

// split_radix_block for callers that read only slots 0 .. outputs - 1,
// outputs <= N / 4 (group_butterfly_low; its first half needs only its own
// first half, split_radix_block_half), N >= 16.
template <typename V, typename P, int N, int kLog2N>
inline void split_radix_block_low(V* x, const typename P::Twiddle* const* tw, int outputs) {
  split_radix_block_half<V, P, N / 2, kLog2N - 1>(x, tw);
  split_radix_block<V, P, N / 4, kLog2N - 2>(x + N / 2, tw);
  split_radix_block<V, P, N / 4, kLog2N - 2>(x + 3 * N / 4, tw);
  group_butterfly_low<V, P, N / 4>(x, tw[kLog2N], outputs);
}

// The transform's steps 2 and 3 on N = 2^kLog2N values in bit-reversed
// order (slot i holds input rev(i)); N = 1 is left as it is. With
// 0 <= outputs <= N/8 only x[0 .. outputs - 1] receive their values, the
// other slots keep intermediate values: the last stage is pruned as
// group_butterfly_pruned says, which reads the first half only at slots 0 ..
// outputs - 1, so for N >= 32 the half forms only those
// (split_radix_block_low, and its own half only its first half). Any other
// outputs gives every slot.
template <typename V, typename P, int kLog2N>
void split_radix(V* x, const typename P::Twiddle* const* tw, int outputs = 1 << kLog2N) {
  constexpr int N = 1 << kLog2N;
  if constexpr (N >= 16) {
    if (outputs >= 0 && outputs <= N / 8) {
      if constexpr (N >= 32)
        split_radix_block_low<V, P, N / 2, kLog2N - 1>(x, tw, outputs);
      else
        split_radix_block<V, P, N / 2, kLog2N - 1>(x, tw);
      split_radix_block<V, P, N / 4, kLog2N - 2>(x + N / 2, tw);
      split_radix_block<V, P, N / 4, kLog2N - 2>(x + 3 * N / 4, tw);
      group_butterfly_pruned<V, P, N / 4>(x, tw[kLog2N], outputs);
      return;
    }
  }
  split_radix_block<V, P, N, kLog2N>(x, tw);
}

// The mixed form: the butterflies of policy Pn (narrow, exact while its
// operands are small enough) where they are exact, those of Pw (wide, exact
// for every value the caller admits) elsewhere, with the same values as
// either alone. A block of at most 2^narrow_log2 points is done with Pn
// throughout (the caller has bounded its values); a larger block does its
// sub-transforms the same way and then its own butterfly with Pn when
// fits(first, count, x + first) says the slots [first, first + count) of the
// transform, the block's two quarters, which hold every operand of the
// block's products, allow it, with Pw otherwise. at is the block's first slot
// in the transform; tn and tw are the two policies' stage starts.
template <typename V, typename Pn, typename Pw, int N, int kLog2N, typename Fits>
inline void split_radix_block_mixed(V* x, int at, const typename Pn::Twiddle* const* tn,
                                    const typename Pw::Twiddle* const* tw, int narrow_log2,
                                    const Fits& fits) {
  if (N <= 4 || kLog2N <= narrow_log2) {
    split_radix_block<V, Pn, N, kLog2N>(x, tn);  // blocks of 4 or fewer points: no products
  } else if constexpr (N > 4) {
    split_radix_block_mixed<V, Pn, Pw, N / 2, kLog2N - 1>(x, at, tn, tw, narrow_log2, fits);
    split_radix_block_mixed<V, Pn, Pw, N / 4, kLog2N - 2>(x + N / 2, at + N / 2, tn, tw,
                                                          narrow_log2, fits);
    split_radix_block_mixed<V, Pn, Pw, N / 4, kLog2N - 2>(x + 3 * N / 4, at + 3 * N / 4, tn, tw,
                                                          narrow_log2, fits);
    if (fits(at + N / 2, N / 2, x + N / 2))
      group_butterfly<V, Pn, N / 4>(x, tn[kLog2N]);
    else
      group_butterfly<V, Pw, N / 4>(x, tw[kLog2N]);
  }
}

// split_radix_block_half and split_radix_block_low in the mixed form: the
// same choice of butterflies for every block as split_radix_block_mixed
// makes (the choice looks only at the block's quarters, which both form
// whole), on the slots the pruned forms give.
template <typename V, typename Pn, typename Pw, int N, int kLog2N, typename Fits>
inline void split_radix_block_mixed_half(V* x, int at, const typename Pn::Twiddle* const* tn,
                                         const typename Pw::Twiddle* const* tw, int narrow_log2,
                                         const Fits& fits) {
  if (kLog2N <= narrow_log2) return split_radix_block_half<V, Pn, N, kLog2N>(x, tn);
  split_radix_block_mixed<V, Pn, Pw, N / 2, kLog2N - 1>(x, at, tn, tw, narrow_log2, fits);
  split_radix_block_mixed<V, Pn, Pw, N / 4, kLog2N - 2>(x + N / 2, at + N / 2, tn, tw, narrow_log2,
                                                        fits);
  split_radix_block_mixed<V, Pn, Pw, N / 4, kLog2N - 2>(x + 3 * N / 4, at + 3 * N / 4, tn, tw,
                                                        narrow_log2, fits);
  if (fits(at + N / 2, N / 2, x + N / 2))
    group_butterfly_half<V, Pn, N / 4>(x, tn[kLog2N]);
  else
    group_butterfly_half<V, Pw, N / 4>(x, tw[kLog2N]);
}

template <typename V, typename Pn, typename Pw, int N, int kLog2N, typename Fits>
inline void split_radix_block_mixed_low(V* x, int at, const typename Pn::Twiddle* const* tn,
                                        const typename Pw::Twiddle* const* tw, int narrow_log2,
                                        const Fits& fits, int outputs) {
  if (kLog2N <= narrow_log2) return split_radix_block_low<V, Pn, N, kLog2N>(x, tn, outputs);
  split_radix_block_mixed_half<V, Pn, Pw, N / 2, kLog2N - 1>(x, at, tn, tw, narrow_log2, fits);
  split_radix_block_mixed<V, Pn, Pw, N / 4, kLog2N - 2>(x + N / 2, at + N / 2, tn, tw, narrow_log2,
                                                        fits);
  split_radix_block_mixed<V, Pn, Pw, N / 4, kLog2N - 2>(x + 3 * N / 4, at + 3 * N / 4, tn, tw,
                                                        narrow_log2, fits);
  if (fits(at + N / 2, N / 2, x + N / 2))
    group_butterfly_low<V, Pn, N / 4>(x, tn[kLog2N], outputs);
  else
    group_butterfly_low<V, Pw, N / 4>(x, tw[kLog2N], outputs);
}

// split_radix in the mixed form on the whole transform, with the same pruning
// of the last stages.
template <typename V, typename Pn, typename Pw, int kLog2N, typename Fits>
void split_radix_mixed(V* x, const typename Pn::Twiddle* const* tn,
                       const typename Pw::Twiddle* const* tw, int narrow_log2, const Fits& fits,
                       int outputs = 1 << kLog2N) {
  constexpr int N = 1 << kLog2N;
  if constexpr (N >= 16) {
    if (outputs >= 0 && outputs <= N / 8 && kLog2N > narrow_log2) {
      if constexpr (N >= 32)
        split_radix_block_mixed_low<V, Pn, Pw, N / 2, kLog2N - 1>(x, 0, tn, tw, narrow_log2, fits,
                                                                  outputs);
      else
        split_radix_block_mixed<V, Pn, Pw, N / 2, kLog2N - 1>(x, 0, tn, tw, narrow_log2, fits);
      split_radix_block_mixed<V, Pn, Pw, N / 4, kLog2N - 2>(x + N / 2, N / 2, tn, tw, narrow_log2,
                                                            fits);
      split_radix_block_mixed<V, Pn, Pw, N / 4, kLog2N - 2>(x + 3 * N / 4, 3 * N / 4, tn, tw,
                                                            narrow_log2, fits);
      if (fits(N / 2, N / 2, x + N / 2))
        group_butterfly_pruned<V, Pn, N / 4>(x, tn[kLog2N], outputs);
      else
        group_butterfly_pruned<V, Pw, N / 4>(x, tw[kLog2N], outputs);
      return;
    }
  }
  if (kLog2N <= narrow_log2)
    split_radix<V, Pn, kLog2N>(x, tn, outputs);
  else
    split_radix_block_mixed<V, Pn, Pw, N, kLog2N>(x, 0, tn, tw, narrow_log2, fits);
}

// split_radix_mixed for a size chosen at run time, 2^m with 0 <= m <= kMaxLog2.
template <typename V, typename Pn, typename Pw, int kMaxLog2 = kRfftMaxLog2, typename Fits>
void split_radix_mixed_any(V* x, int m, const typename Pn::Twiddle* const* tn,
                           const typename Pw::Twiddle* const* tw, int narrow_log2,
                           const Fits& fits) {
  if constexpr (kMaxLog2 >= 1) {
    if (m == kMaxLog2) return split_radix_mixed<V, Pn, Pw, kMaxLog2>(x, tn, tw, narrow_log2, fits);
    return split_radix_mixed_any<V, Pn, Pw, kMaxLog2 - 1>(x, m, tn, tw, narrow_log2, fits);
  }
}

// split_radix for a size chosen at run time, 2^m with 0 <= m <= kMaxLog2.
template <typename V, typename P, int kMaxLog2 = kRfftMaxLog2>
void split_radix_any(V* x, int m, const typename P::Twiddle* const* tw) {
  if constexpr (kMaxLog2 >= 1) {
    if (m == kMaxLog2) return split_radix<V, P, kMaxLog2>(x, tw);
    return split_radix_any<V, P, kMaxLog2 - 1>(x, m, tw);
  }
}

}  // namespace sarnovi::fft
