// The single-precision log10 against long double: its exception table and a
// sample of the pitch and pitch-ratio ranges.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "humming/pitch_internal.h"

namespace {

float from_bits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

uint32_t to_bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// long double has 11 bits more than double, enough to round every one of
// these inputs correctly (libquadmath agreed when the table was made).
bool long_double_decides() { return LDBL_MANT_DIG >= 64; }

TEST(Log10Single, ExceptionTableIsCorrectlyRounded) {
  if (!long_double_decides()) GTEST_SKIP() << "long double is no wider than double here";
  int n = 0;
  const uint32_t* in = sarnovi::humming::log10_exception_inputs(&n);
  ASSERT_EQ(n, 31);
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      EXPECT_LT(in[i - 1], in[i]);
    }
    const float x = from_bits(in[i]);
    const float want = static_cast<float>(log10l(static_cast<long double>(x)));
    EXPECT_EQ(to_bits(sarnovi::humming::log10_single(x)), to_bits(want)) << x;
  }
}

// Every 61st float from 0.25 to 4 (the ratios of the noise test) and from 2 to
// 2048 (pitches): correctly rounded.
TEST(Log10Single, CorrectlyRoundedOnTheRangesUsed) {
  if (!long_double_decides()) GTEST_SKIP() << "long double is no wider than double here";
  const struct { float lo, hi; } ranges[] = {{0.25f, 4.0f}, {2.0f, 2048.0f}};
  for (const auto& r : ranges) {
    for (uint32_t b = to_bits(r.lo); b <= to_bits(r.hi); b += 61) {
      const float x = from_bits(b);
      const float want = static_cast<float>(log10l(static_cast<long double>(x)));
      ASSERT_EQ(sarnovi::humming::log10_single(x), want) << x;
    }
  }
  EXPECT_EQ(sarnovi::humming::log10_single(1.0f), 0.0f);
  EXPECT_EQ(sarnovi::humming::log10_single(1000.0f), 3.0f);
  // log2 as log10 * 3.321928f.
  EXPECT_NEAR(sarnovi::humming::log2_single(440.0f), std::log2(440.0), 1e-6);
}

}  // namespace
