// The product policy of the plain (64-bit integer) forms of the transform and
// their widened twiddle tables. Internal to fft/.
#pragma once

#include <cstdint>

#include "fft/split_radix.h"

namespace sarnovi::fft {

// A table entry widened to 64 bits once, so that the butterflies multiply by
// memory operands without sign extension.
struct Twiddle64 {
  int64_t cc1, ss1, cc3, ss3;
};

// The stage starts of a Q-s table of kCount entries (rfft_twiddle or
// rfft_twiddle_q15) widened to 64 bits, for stages up to 2^kMaxLog2; built once.
template <int kCount, int kMaxLog2>
const Twiddle64* const* widened_stages(const int32_t (*table)[4]) {
  static const Twiddle64* const* const start = [table] {
    static Twiddle64 t[kCount];
    static const Twiddle64* s[kMaxLog2 + 1];
    for (int i = 0; i < kCount; ++i) t[i] = {table[i][0], table[i][1], table[i][2], table[i][3]};
    stage_starts<Twiddle64>(t, kMaxLog2, s);
    return s;
  }();
  return start;
}

// The Q-s product sums on 64-bit integers: the products and their sum in 64
// bits, shifted right arithmetically by s (floor, as every supported compiler
// defines it). diff is floor((a*b - c*d) / 2^s), the same value as sum with
// -d. Exact while every product sum stays within 64 bits: for Q20 |a|, |c| <
// 2^41 (|b|, |d| <= 2^20, below 2^62), for the tracker's Q15 values below
// 2^47 (see humming/pitch_acf.cpp).
template <int kShift>
struct PlainQ {
  using Factor = int64_t;
  using Twiddle = Twiddle64;
  static int64_t sqrt_half() { return kShift == 20 ? kSqrtHalfQ20 : kSqrtHalfQ15; }
  static int64_t sum(int64_t a, int64_t b, int64_t c, int64_t d) {
    return (a * b + c * d) >> kShift;
  }
  static int64_t diff(int64_t a, int64_t b, int64_t c, int64_t d) {
    return (a * b - c * d) >> kShift;
  }
  static int64_t mul(int64_t a, int64_t k) { return (a * k) >> kShift; }
};

}  // namespace sarnovi::fft
