// Query shaping: decimation counts, isolated values, gap filling, levels,
// the tail smoothing and the helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "humming/humming.h"
#include "tests/support/synth.h"

namespace {

int32_t shape(std::vector<float>& v) {
  int32_t count = static_cast<int32_t>(v.size());
  SProcessQuery(v.data(), count);
  return count;
}

// Decimation leaves 1, 2 and 139 values for 10, 11 and 700 frames; step 5
// then drops the first voiced value.
TEST(Shape, DecimationCounts) {
  const struct {
    int frames;
    int32_t count;
  } cases[] = {{10, 0}, {11, 1}, {700, 138}, {2, 0}, {5, 0}, {6, 0}, {16, 2}};
  for (const auto& c : cases) {
    std::vector<float> v(c.frames, 200.0f);
    EXPECT_EQ(shape(v), c.count) << c.frames;
    for (int32_t i = 0; i < c.count; ++i) EXPECT_NEAR(v[i], 7.0, 1e-5) << c.frames;
  }
}

// A melody within an octave either side of its mean ends up in 6..8, with
// its intervals kept (log2 of the frequency ratios) and its gaps filled.
TEST(Shape, LevelsAndIntervals) {
  std::vector<float> v;
  const float notes[] = {200.0f, 300.0f, 150.0f, 250.0f, 180.0f};
  for (float hz : notes) {
    v.insert(v.end(), 100, hz);
    v.insert(v.end(), 10, 0.0f);
  }
  const int32_t count = shape(v);
  // 550 frames -> 109 groups; the first value is dropped.
  ASSERT_EQ(count, 108);
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_GE(v[i], 6.0f) << i;
    EXPECT_LE(v[i], 8.0f) << i;
  }
  // Groups well inside notes 0 and 1 (group g covers frames 5g .. 5g + 4).
  const float a = v[10 - 1], b = v[32 - 1];
  EXPECT_NEAR(b - a, std::log2(300.0 / 200.0), 1e-4);
}

TEST(Shape, WideSpreadIsFoldedOnce) {
  std::vector<float> v;
  for (float hz : {50.0f, 2000.0f}) v.insert(v.end(), 200, hz);
  const int32_t count = shape(v);
  ASSERT_GT(count, 0);
  bool outside = false;
  for (int32_t i = 0; i < count; ++i) outside |= v[i] < 6.0f || v[i] > 8.0f;
  EXPECT_TRUE(outside);  // 5.3 octaves cannot fit
}

TEST(Shape, NothingAboveSixGivesNoValues) {
  std::vector<float> v(100, 3.0f);  // voiced, but log2(3) = 1.58
  EXPECT_EQ(shape(v), 0);
}

// Isolated 10 ms frames go in step 1: a contour made only of them is empty,
// although each would survive decimation (one voiced value per group).
TEST(Shape, IsolatedFramesAreRemoved) {
  std::vector<float> v;
  for (int g = 0; g < 40; ++g) v.insert(v.end(), {0.0f, 0.0f, 200.0f, 0.0f, 0.0f});
  EXPECT_EQ(shape(v), 0);
}

// Step 4 at 50 ms: the first isolated group always goes, a later one only
// when it jumps by more than 30 % from the last voiced value; removed values
// are then filled.
TEST(Shape, IsolatedJumpsAndGapFilling) {
  std::vector<float> v;
  auto put = [&](int frames, float hz) { v.insert(v.end(), frames, hz); };
  put(5, 0.0f);    // group 0
  put(5, 300.0f);  // group 1: first isolated group
  put(5, 0.0f);
  put(200, 200.0f);  // groups 3..42
  put(5, 0.0f);
  put(5, 205.0f);  // group 44: isolated, 2.5 % jump: kept
  put(5, 0.0f);
  put(5, 300.0f);  // group 46: isolated, 46 % jump: removed
  put(5, 0.0f);
  put(100, 200.0f);  // groups 48..67
  put(10, 0.0f);
  const int32_t count = shape(v);
  // 69 groups, the three leading unvoiced ones dropped.
  ASSERT_EQ(count, 66);
  const float level200 = v[0];
  EXPECT_NEAR(v[41] - level200, std::log2(205.0 / 200.0), 1e-4);
  EXPECT_NEAR(v[43], level200, 1e-6);  // the removed 300 Hz group, filled
  EXPECT_NEAR(v[40], level200, 1e-6);  // gap, filled
  EXPECT_NEAR(v[65], level200, 1e-6);  // trailing gap, filled
}

// The last value of a long segment that jumps is pulled toward its
// predecessors, x -> 200 + 0.7 (x - 200), until the jump is below 0.095
// octave; short segments are left alone.
TEST(SmoothTail, SoftensTheEndOfLongSegments) {
  for (int len : {40, 32, 31}) {
    std::vector<float> v(len, 200.0f);
    v.back() = 230.0f;
    v.insert(v.end(), 5, 0.0f);
    const std::vector<float> before = v;
    float* p = v.data();
    int32_t count = static_cast<int32_t>(v.size());
    smoothSegmentTail(p, count);
    EXPECT_EQ(count, static_cast<int32_t>(before.size()));
    for (int i = 0; i + 1 < len; ++i) ASSERT_EQ(v[i], before[i]) << len;
    if (len >= 32) {
      // 230 -> 221 -> 214.7 -> 210.29 (log2(210.29 / 200) = 0.072).
      EXPECT_NEAR(v[len - 1], 210.29, 0.01) << len;
    } else {
      EXPECT_EQ(v[len - 1], 230.0f);
    }
  }
  std::vector<float> shortv(9, 200.0f);
  float* p = shortv.data();
  int32_t n = 9;
  smoothSegmentTail(p, n);
  EXPECT_EQ(shortv, std::vector<float>(9, 200.0f));
}

TEST(SmoothTail, SmoothValueWeights) {
  const std::vector<float> v = {100.0f, 200.0f, 0.0f, 300.0f, 400.0f};
  // j = 4: v[1] (0.05), v[2] unvoiced, v[3] (0.15) and v[4] (0.7).
  EXPECT_NEAR(SmoothValue(v.data(), 4), (0.05 * 200 + 0.15 * 300 + 0.7 * 400) / 0.9, 1e-3);
  // j = 1: only v[0] (weight 0.15) precedes it.
  EXPECT_NEAR(SmoothValue(v.data(), 1), (0.15 * 100 + 0.7 * 200) / 0.85, 1e-3);
}

TEST(Helpers, GaussWeightsAndMeans) {
  EXPECT_EQ(gauss5[0], 0.93f);
  EXPECT_EQ(gauss5[2], 1.0f);
  EXPECT_EQ(gauss3[1], 0.9f);
  const float middle[5] = {0.0f, 0.5f, 321.0f, 1.0f, 0.0f};
  EXPECT_EQ(GetMeanByGauss(middle, 5), 321.0f);
  const float three[3] = {100.0f, 200.0f, 0.0f};
  EXPECT_NEAR(GetMeanByGauss(three, 3), (0.7 * 100 + 0.9 * 200) / 1.6, 1e-4);
  const float none[5] = {0.0f, 1.0f, 0.5f, 0.0f, 1.0f};
  EXPECT_EQ(GetMeanByGauss(none, 5), 0.0f);
  EXPECT_EQ(GetMeanByGauss(three, 4), 0.0f);

  const float vals[4] = {0.5f, 1.0f, 3.0f, 5.0f};
  EXPECT_EQ(GetMean(vals, 4), 4.0f);
  EXPECT_EQ(GetMean(vals, 2), 0.0f);
  EXPECT_EQ(GetMean(vals, 0), 0.0f);
}

TEST(Helpers, NormalizeAndEnergyBias) {
  std::vector<float> v = {1.0f, -4.0f, 2.0f};
  NormalizeData(v.data(), 3, 2.0f);
  EXPECT_EQ(v, (std::vector<float>{0.5f, -2.0f, 1.0f}));
  std::vector<float> z(3, 0.0f);
  NormalizeData(z.data(), 3, 2.0f);
  EXPECT_EQ(z, std::vector<float>(3, 0.0f));

  const struct {
    std::vector<int16_t> in, out;
  } cases[] = {
      {{10, 20, 31}, {-10, 0, 11}},
      {{-10, -21}, {5, -6}},                             // mean -15.5: integer part -15
      {{-32768, 32767, 32767}, {-32768, 21845, 21845}},  // mean 10922: clipped, not wrapped
  };
  for (const auto& c : cases) {
    std::vector<int16_t> s = c.in;
    RemoveEnergyBias(s.data(), static_cast<int32_t>(s.size()));
    EXPECT_EQ(s, c.out);
  }
}

}  // namespace

namespace {

// The largest magnitude becomes the level exactly, with its sign; the other
// values keep their ratio to it within a rounding or two.
TEST(Helpers, NormalizeMakesThePeakExactlyTheLevel) {
  const struct {
    std::vector<float> in;
    float level;
  } cases[] = {
      {{13.0f}, 32767.0f},               // 13 * (32767 / 13) rounds to 32767.002
      {{48.524246f, -7.5f}, 98.07391f},  // 48.524246 * (98.07391 / 48.524246) is 98.07392
      {{-3.0f, 1.0f, 2.0f}, 1.0f},
      {{0.25f, -0.0f, 0.125f}, 32767.0f},
  };
  for (const auto& c : cases) {
    std::vector<float> v = c.in;
    NormalizeData(v.data(), static_cast<int32_t>(v.size()), c.level);
    double peak = 0.0;
    size_t at = 0;
    for (size_t i = 0; i < c.in.size(); ++i) {
      if (std::fabs(c.in[i]) > peak) {
        peak = std::fabs(c.in[i]);
        at = i;
      }
    }
    EXPECT_EQ(v[at], c.in[at] < 0 ? -c.level : c.level) << c.level;
    for (size_t i = 0; i < v.size(); ++i) {
      const double want = static_cast<double>(c.in[i]) / peak * c.level;
      EXPECT_NEAR(v[i], want, 3e-7 * c.level) << i;
    }
  }
}

}  // namespace
