// Differential: the lane transform (rfft_fix_lanes, both builds where the CPU
// has the wider one, as built, with the wide butterflies forced and with
// every level of block sums formed) against
// rfft_fix frame by frame, on arbitrary frames of
// every size. The input picks the size, a per-frame shift that spreads the
// loudness across the lanes' exactness bound, and the values; any difference
// aborts.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fft/fft.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sarnovi::fuzz::Input in(data, size);
  const int m = in.u8() % (kRfftMaxLog2 + 1);
  const int n = 1 << m;
  static sarnovi::fft::LaneWork* const work = sarnovi::fft::lane_work_create();
  for (int mode = 0; mode < 6; ++mode) {
    sarnovi::fft::g_two_lanes = (mode & 1) != 0;
    sarnovi::fft::g_wide_lanes = mode / 2 == 1;
    sarnovi::fft::g_all_block_sums = mode / 2 == 2;
    const int lanes = sarnovi::fft::lanes();
    std::vector<int32_t> x(static_cast<size_t>(n) * lanes), ref(x.size());
    sarnovi::fuzz::Input vals = in;  // the same values for every mode
    for (int l = 0; l < lanes; ++l) {
      const int shift = vals.u8() % 32;
      for (int i = 0; i < n; ++i) {
        // Arithmetic shift of the raw value: magnitudes from 2^31 down to 1.
        const int32_t v = vals.i32() >> shift;
        x[static_cast<size_t>(i) * lanes + l] = v;
        ref[static_cast<size_t>(l) * n + i] = v;
      }
    }
    sarnovi::fft::rfft_fix_lanes(x.data(), m, work);
    for (int l = 0; l < lanes; ++l) {
      rfft_fix(ref.data() + static_cast<size_t>(l) * n, n, m);
      for (int i = 0; i < n; ++i)
        if (x[static_cast<size_t>(i) * lanes + l] != ref[static_cast<size_t>(l) * n + i]) abort();
    }
  }
  sarnovi::fft::g_two_lanes = false;
  sarnovi::fft::g_wide_lanes = false;
  sarnovi::fft::g_all_block_sums = false;
  return 0;
}
