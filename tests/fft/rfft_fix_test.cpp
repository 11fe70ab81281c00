// The twiddle table against its rule, and the transform's stated identities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fft/fft.h"
#include "fft/plain.h"
#include "fft/split_radix.h"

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

// The product policy of fft/split_radix.h on plain doubles (Q20 product sums
// rounded down), for a check of the bit patterns themselves: signed zeros
// included.
struct DoubleQ20 {
  using Factor = double;
  struct Twiddle {
    double cc1, ss1, cc3, ss3;
  };
  static double sqrt_half() { return sarnovi::fft::kSqrtHalfQ20; }
  static double sum(double a, double b, double c, double d) {
    return std::floor((a * b + c * d) / 1048576.0);
  }
  static double diff(double a, double b, double c, double d) {
    return std::floor((a * b - c * d) / 1048576.0);
  }
  static double mul(double a, double k) { return std::floor(a * k / 1048576.0); }
  static const Twiddle* const* stages() {
    static const Twiddle* const* const start = [] {
      static Twiddle t[kRfftTwiddleCount];
      static const Twiddle* s[kRfftMaxLog2 + 1];
      for (int i = 0; i < kRfftTwiddleCount; ++i)
        t[i] = {1.0 * rfft_twiddle[i][0], 1.0 * rfft_twiddle[i][1], 1.0 * rfft_twiddle[i][2],
                1.0 * rfft_twiddle[i][3]};
      sarnovi::fft::stage_starts<Twiddle>(t, kRfftMaxLog2, s);
      return s;
    }();
    return start;
  }
};

// split_radix_block_sparse on the non-zero slots 4i alone against
// split_radix_block on the whole array (zeros elsewhere), every slot bit for
// bit, for blocks of 4 .. 1024 points: 64-bit integers (the plain policy) and
// doubles with signed zeros among the inputs.
template <int kLog2>
void check_sparse_blocks(std::mt19937_64& rng) {
  constexpr int n = 1 << kLog2;
  std::vector<int64_t> whole(n, 0), c(n / 4), x(n, 7);
  std::vector<double> whole_d(n, 0.0), c_d(n / 4), x_d(n, 7.0);
  for (int i = 0; i < n / 4; ++i) {
    const int64_t v = static_cast<int64_t>(rng() % (int64_t{1} << 32)) - (int64_t{1} << 31);
    c[i] = whole[4 * i] = v;
    c_d[i] = whole_d[4 * i] = rng() % 5 == 0 ? (rng() % 2 ? -0.0 : 0.0) : static_cast<double>(v);
  }
  using Plain = sarnovi::fft::PlainQ<20>;
  const auto* tw = sarnovi::fft::widened_stages<kRfftTwiddleCount, kRfftMaxLog2>(rfft_twiddle);
  sarnovi::fft::split_radix_block<int64_t, Plain, n, kLog2>(whole.data(), tw);
  sarnovi::fft::split_radix_block_sparse<int64_t, Plain, n, kLog2>(x.data(), c.data(), tw);
  EXPECT_EQ(x, whole) << n << " points";
  sarnovi::fft::split_radix_block<double, DoubleQ20, n, kLog2>(whole_d.data(), DoubleQ20::stages());
  sarnovi::fft::split_radix_block_sparse<double, DoubleQ20, n, kLog2>(x_d.data(), c_d.data(),
                                                                      DoubleQ20::stages());
  EXPECT_EQ(std::memcmp(x_d.data(), whole_d.data(), n * sizeof(double)), 0) << n << " points";
  if constexpr (kLog2 < 10) check_sparse_blocks<kLog2 + 1>(rng);
}

TEST(SplitRadix, SparseBlocksGiveTheWholeArraysValues) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 20; ++round) check_sparse_blocks<2>(rng);
}

// split_radix with a pruned last stage (and, from 32 points on, the pruned
// stages before it) against the whole transform: slots 0 .. outputs - 1 bit
// for bit, for every number of outputs up to n / 8, on 64-bit integers and on
// doubles with signed zeros among the inputs.
template <int kLog2>
void check_pruned_outputs(std::mt19937_64& rng) {
  constexpr int n = 1 << kLog2;
  std::vector<int64_t> in(n);
  std::vector<double> in_d(n);
  for (int i = 0; i < n; ++i) {
    in[i] = static_cast<int64_t>(rng() % (int64_t{1} << 32)) - (int64_t{1} << 31);
    in_d[i] = rng() % 7 == 0 ? (rng() % 2 ? -0.0 : 0.0) : static_cast<double>(in[i]);
  }
  using Plain = sarnovi::fft::PlainQ<20>;
  const auto* tw = sarnovi::fft::widened_stages<kRfftTwiddleCount, kRfftMaxLog2>(rfft_twiddle);
  std::vector<int64_t> whole = in;
  std::vector<double> whole_d = in_d;
  sarnovi::fft::split_radix<int64_t, Plain, kLog2>(whole.data(), tw);
  sarnovi::fft::split_radix<double, DoubleQ20, kLog2>(whole_d.data(), DoubleQ20::stages());
  for (int outputs = 0; outputs <= n / 8; ++outputs) {
    std::vector<int64_t> x = in;
    std::vector<double> x_d = in_d;
    sarnovi::fft::split_radix<int64_t, Plain, kLog2>(x.data(), tw, outputs);
    sarnovi::fft::split_radix<double, DoubleQ20, kLog2>(x_d.data(), DoubleQ20::stages(), outputs);
    ASSERT_TRUE(std::equal(x.begin(), x.begin() + outputs, whole.begin()))
        << n << " points, " << outputs << " outputs";
    ASSERT_EQ(std::memcmp(x_d.data(), whole_d.data(), outputs * sizeof(double)), 0)
        << n << " points, " << outputs << " outputs";
  }
  if constexpr (kLog2 < 10) check_pruned_outputs<kLog2 + 1>(rng);
}

TEST(SplitRadix, PrunedStagesGiveTheWholeTransformsOutputs) {
  std::mt19937_64 rng(9);
  for (int round = 0; round < 3; ++round) check_pruned_outputs<4>(rng);
}
