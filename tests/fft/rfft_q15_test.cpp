// The tracker's second transform (rfft_q15): the Q15 twiddle table against
// its rule, the transform against a DFT in long double, and the magnitudes
// its butterflies can reach, which the range proof of humming/pitch_acf.cpp
// relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "fft/fft.h"
#include "fft/split_radix.h"
#include "tests/support/synth.h"

namespace {

// Magnitude bookkeeping for the second transform run on unit vectors: every
// value formed is the coefficient of that input position.
struct Tracked {
  double v;
  static double max_value;
  static double max_product;
  static void note(double x) {
    if (std::fabs(x) > max_value) max_value = std::fabs(x);
  }
  Tracked(double x = 0.0) : v(x) { note(x); }  // NOLINT: implicit by design
  friend Tracked operator+(Tracked a, Tracked b) { return Tracked(a.v + b.v); }
  friend Tracked operator-(Tracked a, Tracked b) { return Tracked(a.v - b.v); }
  Tracked operator-() const { return Tracked(-v); }
};
double Tracked::max_value = 0.0;
double Tracked::max_product = 0.0;

// The product policy of fft/split_radix.h on Tracked values: the exact
// product sums, recorded, then divided by 2^15 without rounding.
struct TrackedOps {
  using Factor = int32_t;
  struct Twiddle {
    int32_t cc1, ss1, cc3, ss3;
  };
  static int32_t sqrt_half() { return sarnovi::fft::kSqrtHalfQ15; }
  static Tracked sum(Tracked a, int32_t b, Tracked c, int32_t d) {
    const double s = a.v * b + c.v * d;
    if (std::fabs(s) > Tracked::max_product) Tracked::max_product = std::fabs(s);
    return Tracked(s / 32768.0);
  }
  static Tracked diff(Tracked a, int32_t b, Tracked c, int32_t d) { return sum(a, b, c, -d); }
  static Tracked mul(Tracked a, int32_t k) { return sum(a, k, Tracked(0.0), 0); }
  static const Twiddle* const* stages() {
    static const Twiddle* start[11];
    static const bool once = [] {
      sarnovi::fft::stage_starts<Twiddle>(
          reinterpret_cast<const Twiddle*>(sarnovi::fft::rfft_twiddle_q15), 10, start);
      return true;
    }();
    (void)once;
    return start;
  }
};

TEST(RfftQ15, SecondTransformCoefficientsAreBounded) {
  Tracked::max_value = Tracked::max_product = 0.0;
  std::vector<Tracked> x(1024);
  for (int pos = 0; pos < 1024; ++pos) {
    for (int i = 0; i < 1024; ++i) x[i] = Tracked(i == pos ? 1.0 : 0.0);
    for (int i = 0; i < 1024; ++i)
      if (i < (sarnovi::fft::kBitReverse11.v[i] >> 1))
        std::swap(x[i], x[sarnovi::fft::kBitReverse11.v[i] >> 1]);
    sarnovi::fft::split_radix<Tracked, TrackedOps, 10>(x.data(), TrackedOps::stages());
  }
  // Values: at most 1 per unit of input; product sums at most 2^15.
  EXPECT_LE(Tracked::max_value, 1.0 + 1e-9);
  EXPECT_LE(Tracked::max_product, 32768.0 * (1.0 + 1e-9));
  EXPECT_GT(Tracked::max_value, 0.99);
}

// The integer transform against the same transform in double: the only
// difference is the flooring of each product sum.
TEST(RfftQ15, SecondTransformIsADft) {
  std::vector<int64_t> p(1024);
  sarnovi::synth::Lcg rng(11);
  for (int k = 0; k <= 512; ++k) p[k] = static_cast<int64_t>(rng.uniform() * 1e10);
  for (int k = 1; k < 512; ++k) p[1024 - k] = p[k];
  std::vector<int64_t> q = p;
  sarnovi::fft::rfft_q15(q.data());
  long double total = 0;
  for (int64_t v : p) total += v;
  for (int lag : {0, 1, 12, 100, 123, 511, 512}) {
    long double ref = 0;
    for (int k = 0; k < 1024; ++k)
      ref += static_cast<long double>(p[k]) * cosl(2.0L * 3.14159265358979323846L * k * lag / 1024);
    // The Q15 twiddles hold about 15 bits, so the error is a small
    // fraction of the total power.
    EXPECT_NEAR(static_cast<double>(q[lag]), static_cast<double>(ref),
                1e-5 * static_cast<double>(total))
        << lag;
  }
}

// Q15 twiddles against the rule evaluated in long double, with enough
// distance from every truncation boundary that a double libm agrees.
TEST(RfftQ15, Q15TableFollowsTheRule) {
  const float pi = 3.14159265358979323846f;
  int k = 0;
  for (int L = 16; L <= 1024; L *= 2) {
    const float e = 2.0f * pi / static_cast<float>(L);
    for (int j = 1; j < L / 8; ++j, ++k) {
      ASSERT_LT(k, sarnovi::fft::kRfftTwiddleQ15Count);
      const float a = static_cast<float>(j) * e;
      const float a3 = 3.0f * a;
      const long double v[4] = {cosl(a), sinl(a), cosl(a3), sinl(a3)};
      for (int c = 0; c < 4; ++c) {
        const long double scaled = 32768.0L * v[c];
        EXPECT_EQ(sarnovi::fft::rfft_twiddle_q15[k][c], static_cast<int32_t>(truncl(scaled)))
            << "L=" << L << " j=" << j;
        const long double frac = scaled - floorl(scaled);
        EXPECT_GT(frac, 1e-9L);
        EXPECT_LT(frac, 1.0L - 1e-9L);
      }
    }
  }
  EXPECT_EQ(k, sarnovi::fft::kRfftTwiddleQ15Count);
  EXPECT_EQ(sarnovi::fft::rfft_twiddle_q15[0][0], 30273);
}

}  // namespace
