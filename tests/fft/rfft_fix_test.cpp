// The twiddle table against its rule, and the transform's stated identities.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fft/fft.h"

namespace {

TEST(RfftTwiddle, FollowsTheRule) {
  EXPECT_EQ(rfft_twiddle[0][0], 968757);
  EXPECT_EQ(rfft_twiddle[0][1], 401272);
  EXPECT_EQ(rfft_twiddle[0][2], 401272);
  EXPECT_EQ(rfft_twiddle[0][3], 968757);
  const float pi = static_cast<float>(M_PI);
  int k = 0;
  for (int L = 16; L <= 2048; L *= 2) {
    const float e = 2.0f * pi / static_cast<float>(L);
    for (int j = 1; j < L / 8; ++j, ++k) {
      ASSERT_LT(k, kRfftTwiddleCount);
      const float a = static_cast<float>(j) * e;
      const float a3 = 3.0f * a;
      const double v[4] = {std::cos(static_cast<double>(a)), std::sin(static_cast<double>(a)),
                           std::cos(static_cast<double>(a3)), std::sin(static_cast<double>(a3))};
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(rfft_twiddle[k][c], static_cast<int32_t>(std::trunc(1048576.0 * v[c])))
            << "L=" << L << " j=" << j << " c=" << c;
    }
  }
  EXPECT_EQ(k, kRfftTwiddleCount);
}

TEST(RfftFix, ImpulseGivesAFlatRealSpectrum) {
  for (int m : {11, 10, 4, 1}) {
    const int n = 1 << m;
    for (int32_t A : {1, -7, 300, 32767, -32768}) {
      std::vector<int32_t> x(n, 0);
      x[0] = 1024 * A;
      rfft_fix(x.data(), n, m);
      for (int i = 0; i <= n / 2; ++i) ASSERT_EQ(x[i], A) << "n=" << n << " i=" << i;
      for (int i = n / 2 + 1; i < n; ++i) ASSERT_EQ(x[i], 0) << "n=" << n << " i=" << i;
    }
  }
}

TEST(RfftFix, FinalScalingRoundsHalvesUp) {
  // n = 1: no butterflies, only the division by 1024.
  struct Case {
    int32_t in, out;
  } cases[] = {{511, 0}, {512, 1}, {1535, 1}, {1536, 2}, {-512, 0}, {-513, -1}, {-1536, -1}};
  for (const Case& c : cases) {
    int32_t x = c.in;
    rfft_fix(&x, 1, 0);
    EXPECT_EQ(x, c.out) << c.in;
  }
}

TEST(RfftFix, RejectsSizesBeyondTheTable) {
  std::vector<int32_t> x(4096, 1024);
  struct Case {
    int n, m;
  } cases[] = {{4096, 12}, {2048, 10}, {3, 2}, {0, 0}, {1, -1}};
  for (const Case& c : cases) {
    rfft_fix(x.data(), c.n, c.m);
    for (int32_t v : x) ASSERT_EQ(v, 1024) << c.n << " " << c.m;
  }
  rfft_fix(nullptr, 2048, 11);  // no effect
}

}  // namespace
