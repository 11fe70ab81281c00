// rfft_q15: the tracker's second transform, the split-radix butterflies on
// 64-bit values with Q15 twiddles and no final scaling.
#include "fft/fft.h"
#include "fft/plain.h"
#include "fft/split_radix.h"

namespace sarnovi::fft {
namespace {

const Twiddle64* const* q15_stages() {
  return widened_stages<kRfftTwiddleQ15Count, kQ15Log2>(rfft_twiddle_q15);
}

}  // namespace

void rfft_q15_reversed(int64_t* p, int outputs) {
  split_radix<int64_t, PlainQ<15>, kQ15Log2>(p, q15_stages(), outputs);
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
