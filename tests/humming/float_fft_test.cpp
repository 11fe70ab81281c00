// The float rfft against a long-double DFT, in its half-complex layout.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "humming/humming.h"
#include "tests/support/synth.h"

namespace {

TEST(FloatRfft, MatchesADftInHalfComplexOrder) {
  sarnovi::synth::Lcg rng(5);
  for (int m : {2, 3, 4, 7, 10}) {
    const int n = 1 << m;
    std::vector<float> x(n);
    for (float& v : x) v = static_cast<float>(rng.symmetric() * 1000.0);
    std::vector<float> y = x;
    rfft(y.data(), n, m);
    // The sum of |x| bounds the magnitude of every bin, so a tolerance relative to it still works
    // where a bin comes out near zero.
    double scale = 0.0;
    for (float v : x) scale += std::fabs(v);
    for (int k = 0; k <= n / 2; ++k) {
      long double re = 0, im = 0;
      for (int t = 0; t < n; ++t) {
        const long double a = -2.0L * 3.14159265358979323846L * t * k / n;
        re += x[t] * cosl(a);
        im += x[t] * sinl(a);
      }
      EXPECT_NEAR(y[k], static_cast<double>(re), 1e-5 * scale) << "n=" << n << " k=" << k;
      // For n = 8, y[5] holds the imaginary part of bin 3. Bins 0 and n/2 have none for real
      // input, and y[n - 0] would lie past the end.
      if (k > 0 && k < n / 2) {
        EXPECT_NEAR(y[n - k], static_cast<double>(im), 1e-5 * scale) << "n=" << n << " k=" << k;
      }
    }
  }
}

TEST(FloatRfft, BadSizesLeaveTheDataAlone) {
  std::vector<float> x = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<float> before = x;
  // n must equal 1 << m: here 1 << 2 is 4, not 8, and below 1 << 3 is 8, not 6.
  rfft(x.data(), 8, 2);
  rfft(x.data(), 6, 3);
  rfft(x.data(), 8, -1);
  rfft(nullptr, 8, 3);
  EXPECT_EQ(x, before);
}

}  // namespace
