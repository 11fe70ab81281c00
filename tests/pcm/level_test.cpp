// Level stages: DC offset removal and normalisation.
#include <gtest/gtest.h>

#include <cmath>

#include "pcm/level_rows.h"
#include "pcm/pcm.h"
#include "tests/pcm/pcm_test_util.h"
#include "tests/support/synth.h"

namespace {

using sarnovi::test::Buffer;

// Mean of the running average over samples m+1 .. n of a constant input c,
// from the closed form of the one-pole average: avg_i = c (1 - (1 - a)^i).
double settled_mean(double c, double rate, uint64_t n) {
  const double a = 1.0 / rate;
  const double m = 3.0 * rate;
  const double q = 1.0 - a;
  const double tail = (std::pow(q, m + 1.0) - std::pow(q, static_cast<double>(n) + 1.0)) / a;
  return c * (1.0 - tail / (static_cast<double>(n) - m));
}

TEST(DcOffset, ConstantOffsetsAfterTheSettlingTime) {
  struct Case {
    const char* what;
    int16_t offset;
    uint32_t rate, n;
    bool corrected;
  } cases[] = {
      {"3 s exactly: nothing measured", 1000, 8000, 24000, false},
      {"3 s + 1 sample", 1000, 8000, 24001, true},
      {"offset 15 is tolerated", 15, 8000, 40000, false},
      {"offset -15 is tolerated", -15, 8000, 40000, false},
      {"offset 16 is removed", 16, 8000, 40000, true},
      {"negative offset", -2000, 8000, 40000, true},
      {"at 44100 Hz", 500, 44100, 44100 * 4, true},
  };
  for (const Case& c : cases) {
    Buffer b(sarnovi::test::constant(c.n, c.offset));
    ASSERT_EQ(RemoveDCOffset(b.p, c.n, c.rate, 2, 1), 0) << c.what;
    std::vector<int16_t> out = b.samples(c.n);
    if (!c.corrected) {
      EXPECT_EQ(out, sarnovi::test::constant(c.n, c.offset)) << c.what;
      continue;
    }
    const double mean = settled_mean(c.offset, c.rate, c.n);
    ASSERT_GT(std::fabs(mean), 15.0) << c.what;
    const double v = c.offset - mean;
    // Removed from every sample, the first three seconds included.
    for (size_t i : {size_t{0}, size_t{c.n / 2}, size_t{c.n - 1}}) {
      EXPECT_NEAR(out[i], v, 0.5 + 1e-6) << c.what << " at " << i;
    }
    EXPECT_EQ(out, sarnovi::test::constant(c.n, out[0])) << c.what;
  }
}

TEST(DcOffset, PeaksAreKeptInRange) {
  // 5 s at 8000 Hz of a constant offset with one full-scale spike of the
  // opposite sign after the settling time: the corrected spike lands
  // exactly on the 16-bit bound.
  struct Case {
    int16_t offset, spike, bound;
  } cases[] = {{-1000, 32767, 32767}, {1000, -32768, -32768}};
  for (const Case& c : cases) {
    std::vector<int16_t> in(40000, c.offset);
    in[30000] = c.spike;
    Buffer b(in);
    ASSERT_EQ(RemoveDCOffset(b.p, 40000, 8000, 2, 1), 0);
    std::vector<int16_t> out = b.samples(40000);
    EXPECT_EQ(out[30000], c.bound);
    // The rest is scaled and shifted: about offset x s - mean, close to 0.
    EXPECT_LT(std::abs(out[100]), 120);
  }
  // All -32768: the average never reaches the floor within 4 s; the result
  // stays in range.
  Buffer low(sarnovi::test::constant(32000, -32768));
  ASSERT_EQ(RemoveDCOffset(low.p, 32000, 8000, 2, 1), 0);
  for (int16_t s : low.samples(32000)) ASSERT_LE(s, 0);
}

TEST(DcOffset, SettledAverageOfAToneWithOffset) {
  // A 200 Hz tone riding on +300: the correction removes about 300.
  std::vector<int16_t> in = sarnovi::synth::tone(200.0, 5000.0, 48000, 8000.0);
  for (int16_t& s : in) s = static_cast<int16_t>(s + 300);
  Buffer b(in);
  ASSERT_EQ(RemoveDCOffset(b.p, 48000, 8000, 2, 1), 0);
  std::vector<int16_t> out = b.samples(48000);
  double sum = 0;
  for (int16_t s : out) sum += s;
  EXPECT_NEAR(sum / 48000.0, 0.0, 15.0);
  EXPECT_EQ(RemoveDCOffset(b.p, 0, 8000, 2, 1), 0);
  EXPECT_EQ(RemoveDCOffset(b.p, 48000, 0, 2, 1), 0) << "rate 0: nothing measured";
  EXPECT_EQ(b.samples(48000), out);
}

TEST(Normalise, Bounds) {
  struct Case {
    const char* what;
    std::vector<int16_t> in, out;
  } cases[] = {
      {"peak 32767 keeps its level", {32767, -100, 5}, {32767, -100, 5}},
      {"peak -32768 keeps its level", {-32768, 100, 5}, {-32768, 100, 5}},
      // 16383 x 32767 / 32766 = 16383.5 exactly: away from zero.
      {"peak 32766 is raised", {32766, -16383, 1}, {32767, -16384, 1}},
      {"peak -32766 is raised", {-32766, 16383, 16382}, {-32767, 16384, 16382}},
      // g = 16383.5: 1 x g rounds half away from zero.
      {"half away from zero", {2, 1, -1, 0}, {32767, 16384, -16384, 0}},
      {"all zero stays zero", {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Buffer b(c.in);
    ASSERT_EQ(Normalize(b.p, static_cast<uint32_t>(c.in.size()), 8000, 2, 1), 0) << c.what;
    EXPECT_EQ(b.samples(c.in.size()), c.out) << c.what;
  }
}

// The level stages with the AVX2 build of their sample loops (where the CPU
// has it) and with the baseline build: the same samples. Lengths around the
// vector widths and long takes; quiet, loud, offset and extreme input, so
// that Normalize raises the level and RemoveDCOffset shifts, or scales and
// shifts, every sample.
TEST(LevelBuilds, BaselineAndAvx2GiveTheSameSamples) {
  struct Restore {
    ~Restore() { sarnovi::pcm::g_level_baseline = false; }
  } restore;
  sarnovi::synth::Lcg rng(41);
  std::vector<std::vector<int16_t>> inputs;
  for (size_t n : {size_t{1}, size_t{3}, size_t{7}, size_t{8}, size_t{9}, size_t{15}, size_t{17},
                   size_t{33}, size_t{1001}}) {
    std::vector<int16_t> quiet(n), extreme(n);
    for (size_t i = 0; i < n; ++i) {
      quiet[i] = static_cast<int16_t>(static_cast<int>(rng.next() % 2001) - 1000);
      extreme[i] = i % 3 == 0 ? -32768 : i % 3 == 1 ? 32767 : static_cast<int16_t>(rng.next());
    }
    inputs.push_back(quiet);
    inputs.push_back(extreme);
  }
  // Four seconds and more with an offset: RemoveDCOffset measures and
  // removes it, scaling as well where the corrected peak would cross 16 bits.
  for (int offset : {3000, -2500, 9000}) {
    std::vector<int16_t> x = sarnovi::synth::music_like(4.5, 8000.0, 51, 12000.0);
    for (auto& v : x) v = static_cast<int16_t>(std::max(-32768, std::min(32767, v + offset)));
    inputs.push_back(x);
  }
  // Mostly -20000 with spikes at the top: the corrected peak would cross 16
  // bits, so the samples are scaled as well.
  std::vector<int16_t> spikes(36000);
  for (size_t i = 0; i < spikes.size(); ++i)
    spikes[i] =
        i % 50 == 0 ? 32767 : static_cast<int16_t>(-20000 + static_cast<int>(rng.next() % 101));
  inputs.push_back(spikes);
  for (const auto& in : inputs) {
    const auto n = static_cast<uint32_t>(in.size());
    std::vector<int16_t> got[2][2];
    for (int baseline = 0; baseline < 2; ++baseline) {
      sarnovi::pcm::g_level_baseline = baseline == 1;
      Buffer dc(in), norm(in);
      ASSERT_EQ(RemoveDCOffset(dc.p, n, 8000, 2, 1), 0);
      ASSERT_EQ(Normalize(norm.p, n, 8000, 2, 1), 0);
      got[baseline][0] = dc.samples(n);
      got[baseline][1] = norm.samples(n);
    }
    EXPECT_EQ(got[0][0], got[1][0]) << "RemoveDCOffset, " << n << " samples";
    EXPECT_EQ(got[0][1], got[1][1]) << "Normalize, " << n << " samples";
  }
}

}  // namespace
