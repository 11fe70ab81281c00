// Contour conditioning: median, noise test, octave repair, tail trim.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "humming/humming.h"
#include "tests/support/log_capture.h"

namespace {

TEST(Median, FiveValuesOrFewerStayAndSixChangeOnlyTheThird) {
  for (int n = 0; n <= 5; ++n) {
    std::vector<float> v = {9, 1, 8, 2, 7};
    v.resize(n);
    const std::vector<float> before = v;
    float* p = v.data();
    SMedianFilter(p, n);
    EXPECT_EQ(v, before) << n;
  }
  std::vector<float> v = {5, 0, 100, 0, 7, 3};
  float* p = v.data();
  SMedianFilter(p, 6);
  EXPECT_EQ(v, (std::vector<float>{5, 0, 5, 0, 7, 3}));
  EXPECT_EQ(p, v.data());
}

// In place: the window at i + 1 sees the median stored at i + 2; the first
// two and the last three values never change.
TEST(Median, RunsInPlace) {
  std::vector<float> v = {1, 9, 2, 8, 3, 7, 4, 6};
  float* p = v.data();
  SMedianFilter(p, 8);
  // i=0: {1,9,2,8,3} -> 3 at [2]; i=1: {9,3,8,3,7} -> 7 at [3];
  // i=2: {3,7,3,7,4} -> 4 at [4].
  EXPECT_EQ(v, (std::vector<float>{1, 9, 3, 7, 4, 7, 4, 6}));
}

TEST(Median, CompareNeverReportsEquality) {
  const float a = 1.0f, b = 2.0f;
  EXPECT_EQ(_compareFloat(&a, &b), -1);
  EXPECT_EQ(_compareFloat(&b, &a), 1);
  EXPECT_EQ(_compareFloat(&a, &a), -1);
}

// A run of `voiced` values gliding gently, surrounded by unvoiced frames.
std::vector<float> glide(int voiced, float jump_octaves, int lead = 5) {
  std::vector<float> v(lead, 0.0f);
  for (int i = 0; i < voiced; ++i)
    v.push_back(static_cast<float>(200.0 * std::pow(2.0, (i % 2) * jump_octaves)));
  v.resize(v.size() + 5, 0.0f);
  return v;
}

TEST(Noise, PairCountAndMeanJump) {
  struct Case {
    std::vector<float> contour;
    int expected;
    const char* line;
  };
  std::vector<float> exact001 = glide(151, 0.0f);
  exact001[80] = 0.01f;  // exactly 0.01 is unvoiced: 149 pairs remain
  const Case cases[] = {
      {glide(151, 0.0f), 0, ""},                                          // 150 pairs
      {glide(150, 0.0f), -1, "Error: too much noise: 149\n"},             // 149 pairs
      {glide(151, 0.040f), 0, ""},                                        // 0.040 octave per frame
      {glide(300, 0.046f), -1, "Error: too much noise: 299\n"},           // 0.046 octave per frame
      {exact001, -1, "Error: too much noise: 148\n"},                     // two pairs lost
      {std::vector<float>(400, 0.0f), -1, "Error: too much noise: 0\n"},  // nothing voiced
      {{300.0f}, -1, "Error: too much noise: 0\n"},                       // count < 2
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    sarnovi::test::StdoutCapture cap;
    const Case& c = cases[i];
    EXPECT_EQ(isNoise(c.contour.data(), static_cast<int32_t>(c.contour.size())), c.expected) << i;
    EXPECT_EQ(cap.finish(), c.line) << i;
  }
}

TEST(Getmean, MeanLog2OfVoicedValues) {
  const std::vector<float> v = {0.0f, 256.0f, 1.5f, 512.0f, 2.0f};
  EXPECT_NEAR(getmean(v.data(), 0, 5), 8.5, 2e-6);
  EXPECT_EQ(getmean(v.data(), 2, 3), 0.0f);  // 1.5 is unvoiced
  EXPECT_EQ(getmean(v.data(), 4, 5), 0.0f);  // 2.0 is not above 2.0
  EXPECT_EQ(getmean(v.data(), 3, 3), 0.0f);
  EXPECT_EQ(getmean(v.data(), 4, 1), 0.0f);
}

// Notes: lead-in, A, B, C, tail; each note ends with the 3-frame gap before
// the next start. B has `b_len` frames in all (its voiced part plus the gap).
struct Notes {
  std::vector<float> v;
  int b_start = 0, b_end = 0;
};
Notes three_notes(float a_hz, float b_hz, float c_hz, int b_len, int a_voiced = 150,
                  int c_voiced = 150) {
  Notes n;
  auto voiced = [&](float hz, int k) { n.v.insert(n.v.end(), k, hz); };
  auto gap = [&] { n.v.insert(n.v.end(), 3, 0.0f); };
  voiced(a_hz, 20);  // before the first start: belongs to no note
  gap();
  voiced(a_hz, a_voiced);
  gap();
  n.b_start = static_cast<int>(n.v.size());
  voiced(b_hz, b_len - 3);
  gap();
  n.b_end = static_cast<int>(n.v.size());
  voiced(c_hz, c_voiced);
  gap();
  voiced(c_hz, 20);  // from the last start on: belongs to no note
  return n;
}

TEST(OctaveRepair, ShortNotesAnOctaveOffBothNeighbours) {
  struct Case {
    float b_hz;
    int b_len;
    float c_hz;
    float expected_b;
  };
  const Case cases[] = {
      {400.0f, 99, 200.0f, 200.0f},   // an octave high, 99 frames: halved
      {400.0f, 100, 200.0f, 400.0f},  // 100 frames: left alone
      {100.0f, 99, 200.0f, 200.0f},   // an octave low: doubled
      {400.0f, 99, 400.0f, 400.0f},   // jumps on one side only
      {340.0f, 99, 200.0f, 340.0f},   // 0.77 octave: not more than 0.8
  };
  for (const Case& c : cases) {
    Notes n = three_notes(200.0f, c.b_hz, c.c_hz, c.b_len);
    const std::vector<float> before = n.v;
    float* p = n.v.data();
    int32_t count = static_cast<int32_t>(n.v.size());
    EXPECT_EQ(testDoubleHalfTune(p, count), 0);
    EXPECT_EQ(count, static_cast<int32_t>(before.size()));
    for (size_t k = 0; k < n.v.size(); ++k) {
      const bool in_b = static_cast<int>(k) >= n.b_start && static_cast<int>(k) < n.b_end;
      if (in_b && before[k] > 0.0f) {
        ASSERT_EQ(n.v[k], c.expected_b) << c.b_hz << " " << c.b_len << " at " << k;
      } else {
        ASSERT_EQ(n.v[k], before[k]) << c.b_hz << " " << c.b_len << " at " << k;
      }
    }
  }
}

// The first and last notes are never corrected, however short and far off
// they are, nor is a long middle note.
TEST(OctaveRepair, OuterNotesAndFewStartsStay) {
  Notes n = three_notes(800.0f, 200.0f, 800.0f, 150, 47, 47);
  const std::vector<float> before = n.v;
  float* p = n.v.data();
  int32_t count = static_cast<int32_t>(n.v.size());
  testDoubleHalfTune(p, count);
  EXPECT_EQ(n.v, before);

  std::vector<float> one_gap = {200, 200, 0, 0, 0, 400, 400};  // one start only
  const std::vector<float> kept = one_gap;
  p = one_gap.data();
  count = 7;
  testDoubleHalfTune(p, count);
  EXPECT_EQ(one_gap, kept);
}

TEST(TailSilence, RemovesTheUnvoicedTailAndOneMore) {
  struct Case {
    std::vector<float> v;
    int32_t expected;
  };
  const Case cases[] = {
      {{200, 200, 200, 200, 200, 0, 0, 0, 0, 1.9f}, 4},  // five unvoiced: loses six
      {{200, 200, 200, 200}, 3},                         // ends voiced: loses one
      {{200}, 0},
      {{0, 0, 0, 0}, 0},    // the first value is never counted
      {{200, 2.0f, 0}, 1},  // 2.0 is not below 2.0
  };
  for (const Case& c : cases) {
    std::vector<float> v = c.v;
    int32_t count = static_cast<int32_t>(v.size());
    EXPECT_EQ(RemoveTailSil(v.data(), count), 0);
    EXPECT_EQ(count, c.expected) << c.v.size();
    EXPECT_EQ(v, c.v);
  }
  int32_t zero = 0;
  RemoveTailSil(nullptr, zero);
  EXPECT_EQ(zero, 0);
}

}  // namespace
