// rfft_q15: the tracker's second transform, the split-radix butterflies on
// 64-bit values with Q15 twiddles and no final scaling.
#include "fft/fft.h"
#include "fft/split_radix.h"

namespace sarnovi::fft {
namespace {

struct TwiddleQ15 {
  int64_t cc1, ss1, cc3, ss3;
};

const TwiddleQ15* const* q15_stages() {
  static const TwiddleQ15* const* const start = [] {
    static TwiddleQ15 t[kRfftTwiddleQ15Count];
    static const TwiddleQ15* s[kQ15Log2 + 1];
    for (int i = 0; i < kRfftTwiddleQ15Count; ++i)
      t[i] = {rfft_twiddle_q15[i][0], rfft_twiddle_q15[i][1], rfft_twiddle_q15[i][2],
              rfft_twiddle_q15[i][3]};
    stage_starts<TwiddleQ15>(t, kQ15Log2, s);
    return s;
  }();
  return start;
}

// The Q15 product sums on 64-bit integers (arithmetic right shift: floor).
// For the tracker's values every product sum stays below 2^62 (see
// humming/pitch_acf.cpp).
struct PlainQ15 {
  using Factor = int64_t;
  using Twiddle = TwiddleQ15;
  static int64_t sqrt_half() { return kSqrtHalfQ15; }
  static int64_t sum(int64_t a, int64_t b, int64_t c, int64_t d) { return (a * b + c * d) >> 15; }
  static int64_t diff(int64_t a, int64_t b, int64_t c, int64_t d) { return (a * b - c * d) >> 15; }
  static int64_t mul(int64_t a, int64_t k) { return (a * k) >> 15; }
};

}  // namespace

void rfft_q15_reversed(int64_t* p, int outputs) {
  split_radix<int64_t, PlainQ15, kQ15Log2>(p, q15_stages(), outputs);
}

void rfft_q15(int64_t* p) {
  // Step 1, the pairwise swaps i <-> rev(i).
  for (int i = 0; i < kQ15Points; ++i) {
    const int j = kBitReverse11.v[i] >> (kRfftMaxLog2 - kQ15Log2);
    if (i < j) {
      const int64_t t = p[i];
      p[i] = p[j];
      p[j] = t;
    }
  }
  rfft_q15_reversed(p);
}

}  // namespace sarnovi::fft
