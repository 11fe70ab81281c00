// rfft_fix: the Q20 transform of one frame on 64-bit integers, the plain form
// of the transform (the lanes of fft/lanes.cpp give the same values).
#include <algorithm>
#include <limits>

#include "fft/fft.h"
#include "fft/plain.h"
#include "fft/split_radix.h"

namespace sarnovi::fft {
namespace {

const Twiddle64* const* q20_stages() {
  return widened_stages<kRfftTwiddleCount, kRfftMaxLog2>(rfft_twiddle);
}

using PlainQ20 = PlainQ<20>;

// The same values for any |a|, |c| < 2^61: splitting a = ah*2^20 + al
// (0 <= al < 2^20) makes ah*b exact, and only the low products (below 2^41)
// are summed and shifted.
struct WideQ20 {
  using Factor = int64_t;
  using Twiddle = Twiddle64;
  static int64_t sqrt_half() { return kSqrtHalfQ20; }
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
  static int64_t mul(int64_t a, int64_t k) {
    const int64_t ah = a >> 20, al = a & 0xFFFFF;
    return ah * k + ((al * k) >> 20);
  }
};

// Divides by 1024 and rounds to nearest, halves up: ((v >> 9) + 1) >> 1.
// Values beyond 32 bits saturate.
int32_t final_scale(int64_t v) {
  const int64_t r = ((v >> 9) + 1) >> 1;
  if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (r < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

}  // namespace
}  // namespace sarnovi::fft

void rfft_fix(int32_t* x32, int n, int m) {
  using namespace sarnovi::fft;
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
    for (int i = 0; i < n; ++i) x[i] = x32[kBitReverse11.v[i]];
  else if (shift == 1)
    for (int i = 0; i < n; ++i) x[i] = x32[kBitReverse11.v[i] >> 1];
  else
    for (int i = 0; i < n; ++i) x[i] = x32[kBitReverse11.v[i] >> shift];
  if (peak < (int64_t{1} << (40 - m)))
    split_radix_any<int64_t, PlainQ20>(x, m, q20_stages());
  else
    split_radix_any<int64_t, WideQ20>(x, m, q20_stages());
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
