// Level stages: DC offset removal and normalisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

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

// The quick decision on the offset (level.cpp) against the measuring loop
// alone (g_dc_offset_plain): the same samples and result on every input.
// Zero-mean music, offsets around the tolerance with and without a signal,
// offsets that shift or scale and shift, counts around the settling length,
// and rates from 1 Hz to either side of the quick decision's limit (2^20).
struct DcCase {
  std::string what;
  std::vector<int16_t> in;
  uint32_t rate;
};

// round(x * gain + offset), clipped to 16 bits, for every sample.
std::vector<int16_t> level(std::vector<int16_t> x, double gain, double offset) {
  for (auto& v : x) v = sarnovi::synth::to_pcm16(v * gain + offset);
  return x;
}

std::vector<DcCase> dc_cases() {
  std::vector<DcCase> cases;
  for (uint32_t rate : {8000u, 11025u, 44100u, 48000u}) {
    const std::string at = " at " + std::to_string(rate);
    const double r = rate;
    const std::vector<int16_t> music =
        sarnovi::synth::music_like(rate == 8000 ? 15.0 : 6.0, r, 5, 16000.0);
    cases.push_back({"music" + at, music, rate});
    cases.push_back({"quiet music" + at, level(music, 0.02, 0), rate});
    // Offsets whose measured mean is about `target` (the settling average
    // measures settled_mean(1, ...) of a unit offset), dithered between its
    // two integer neighbours, alone and under a tone.
    const std::vector<int16_t> sig = sarnovi::synth::tone(440.0, 3000.0, 5 * rate, r);
    for (double target : {13.9, 14.0, 14.1, 14.9, 15.0, 15.1, 15.5, -14.9, -15.1}) {
      const std::string t = std::to_string(target).substr(0, 5);
      const double off = target / settled_mean(1.0, r, 5 * rate);
      const double low = std::floor(off);
      sarnovi::synth::Lcg rng(rate);
      std::vector<int16_t> dithered(5 * rate), tone(5 * rate);
      for (size_t i = 0; i < dithered.size(); ++i) {
        dithered[i] = static_cast<int16_t>(low + (rng.uniform() < off - low ? 1 : 0));
        tone[i] = static_cast<int16_t>(sig[i] + dithered[i]);
      }
      cases.push_back({"offset, mean about " + t + at, dithered, rate});
      cases.push_back({"tone, mean about " + t + at, tone, rate});
    }
    cases.push_back({"music + 500 (shift)" + at, level(music, 1, 500), rate});
    // Clipped at 32767, the peak corrected for the offset would cross 16 bits.
    cases.push_back({"loud music - 5000 (scale and shift)" + at, level(music, 2.5, -5000), rate});
    cases.push_back({"loud music + 5000 (scale and shift)" + at, level(music, 2.5, 5000), rate});
    for (int d : {-1, 0, 1, 2, 17}) {
      const size_t n = 3 * size_t{rate} + d;
      const std::string len = "3 s " + std::string(d < 0 ? "" : "+") + std::to_string(d) + at;
      cases.push_back({"constant 1000, " + len, std::vector<int16_t>(n, 1000), rate});
      const std::vector<int16_t> head(music.begin(), music.begin() + n);
      cases.push_back({"music + 40, " + len, level(head, 1, 40), rate});
    }
  }
  // Rate 1: the average is the sample itself; 3 samples settle.
  for (size_t n : {1, 2, 3, 4, 5, 20, 1000}) {
    std::vector<int16_t> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<int16_t>(i % 3 == 0 ? 40 : -5);
    cases.push_back({"rate 1, " + std::to_string(n) + " samples", x, 1});
    cases.push_back({"rate 1, constant 15, " + std::to_string(n), std::vector<int16_t>(n, 15), 1});
  }
  cases.push_back({"rate 2, noise", sarnovi::synth::full_scale_noise(301, 4), 2});
  // Either side of the quick decision's rate limit: the largest 1/a, and
  // full-scale values that make its error largest.
  for (uint32_t rate : {(1u << 20) - 1, 1u << 20, (1u << 20) + 1}) {
    const std::string at = " at " + std::to_string(rate);
    for (size_t counted : {1, 17, 1000}) {
      cases.push_back({"constant 32767, 3 s + " + std::to_string(counted) + at,
                       std::vector<int16_t>(3 * size_t{rate} + counted, 32767), rate});
    }
    cases.push_back({"noise, 3 s + 5000" + at,
                     sarnovi::synth::full_scale_noise(3 * size_t{rate} + 5000, 10), rate});
  }
  return cases;
}

TEST(DcOffset, QuickDecisionAgreesWithTheLoop) {
  struct Restore {
    ~Restore() { sarnovi::pcm::g_dc_offset_plain = false; }
  } restore;
  size_t changed = 0;
  for (const DcCase& c : dc_cases()) {
    const auto n = static_cast<uint32_t>(c.in.size());
    std::vector<int16_t> got[2];
    for (int plain = 0; plain < 2; ++plain) {
      sarnovi::pcm::g_dc_offset_plain = plain == 1;
      Buffer b(c.in);
      ASSERT_EQ(RemoveDCOffset(b.p, n, c.rate, 2, 1), 0) << c.what;
      got[plain] = b.samples(n);
    }
    EXPECT_EQ(got[0], got[1]) << c.what;
    changed += got[1] != c.in;
  }
  // The table reaches both outcomes.
  EXPECT_GT(changed, 40u);
}

// Silence for the settling time, then a constant w for `counted` samples: the
// average rises as w (1 - r^t) after t of them (r = 1 - a), so the mean is
// w (1 - r (1 - r^counted) / (a counted)). It rises with the count, from
// about w a / 2 towards w.
double step_mean(double w, double rate, uint64_t counted) {
  const double a = 1.0 / rate;
  const double q = 1.0 - a;
  const double c = static_cast<double>(counted);
  return w * (1.0 - q * (1.0 - std::pow(q, c)) / (a * c));
}

// That step, with the counted length on either side of where the mean
// crosses 14 (where the quick decision hands over to the loop), 15 (the
// tolerance) and -15: unchanged up to 15 in magnitude, removed beyond.
TEST(DcOffset, MeansAroundTheTolerance) {
  struct Restore {
    ~Restore() { sarnovi::pcm::g_dc_offset_plain = false; }
  } restore;
  for (uint32_t rate : {8000u, 11025u, 44100u}) {
    for (const std::pair<int, double>& step : {std::pair{16, 14.0}, {16, 15.0}, {-16, -15.0}}) {
      const int w = step.first;
      const double crossing = step.second;
      const auto over = [&](uint64_t counted) {
        return std::fabs(step_mean(w, rate, counted)) > std::fabs(crossing);
      };
      // The first counted length whose mean lies beyond the crossing.
      uint64_t lo = 1, hi = 40 * uint64_t{rate};
      ASSERT_TRUE(over(hi));
      while (lo < hi) {
        const uint64_t mid = (lo + hi) / 2;
        if (over(mid))
          hi = mid;
        else
          lo = mid + 1;
      }
      for (uint64_t counted : {lo - 1, lo}) {
        const double m = step_mean(w, rate, counted);
        ASSERT_GT(std::fabs(m - crossing), 1e-9) << "too close to call";
        const auto n = static_cast<uint32_t>(3 * rate + counted);
        std::vector<int16_t> in(n, 0);
        std::fill(in.begin() + 3 * rate, in.end(), static_cast<int16_t>(w));
        for (int plain = 0; plain < 2; ++plain) {
          sarnovi::pcm::g_dc_offset_plain = plain == 1;
          Buffer b(in);
          ASSERT_EQ(RemoveDCOffset(b.p, n, rate, 2, 1), 0);
          EXPECT_EQ(b.samples(n) != in, std::fabs(m) > 15.0)
              << "step " << w << " at " << rate << ", mean " << m << ", plain " << plain;
        }
      }
    }
  }
}

// The mean of the running average, run in long double (at least double) on
// the samples after the settling time: the reference for audio.
double running_mean(const std::vector<int16_t>& x, uint32_t rate) {
  const long double a = 1000.0 / (1000.0 * static_cast<double>(rate));
  long double avg = 0, sum = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    avg += (x[i] - avg) * a;
    if (i >= 3 * size_t{rate}) sum += avg;
  }
  return static_cast<double>(sum / static_cast<long double>(x.size() - 3 * size_t{rate}));
}

// dc_mean_estimate against the mean the running average measures: from the
// closed forms for constants and steps (the settling time silent, then a
// constant), from running_mean for audio. Full-scale values, one counted
// sample and rates up to the quick decision's limit make its error largest;
// level.cpp bounds it by 2^-14.
TEST(DcOffset, EstimateOfTheMean) {
  struct Case {
    std::string what;
    std::vector<int16_t> in;
    uint32_t rate;
    double mean;
  };
  std::vector<Case> cases;
  for (uint32_t rate : {1u, 2u, 3u, 8000u, 44100u, 1u << 20}) {
    const size_t settle = 3 * size_t{rate};
    std::vector<size_t> counts = {1, 2, 17, rate / 2 + 1};
    if (rate <= 44100) counts.push_back(2 * size_t{rate} + 5);
    for (size_t counted : counts) {
      for (int16_t w : {16, -32768, 32767}) {
        const std::string what = std::to_string(w) + ", 3 s + " + std::to_string(counted) + " at " +
                                 std::to_string(rate);
        const size_t n = settle + counted;
        cases.push_back(
            {"constant " + what, std::vector<int16_t>(n, w), rate, settled_mean(w, rate, n)});
        std::vector<int16_t> step(n, 0);
        std::fill(step.begin() + settle, step.end(), w);
        cases.push_back({"step " + what, step, rate, step_mean(w, rate, counted)});
      }
    }
  }
  for (uint32_t rate : {8000u, 11025u}) {
    std::vector<int16_t> music = sarnovi::synth::music_like(5.0, rate, 12);
    for (auto& v : music) v = sarnovi::synth::to_pcm16(v + 40.0);
    const std::vector<int16_t> noise = sarnovi::synth::full_scale_noise(3 * rate + 999, 13);
    const std::string at = " at " + std::to_string(rate);
    cases.push_back({"music + 40" + at, music, rate, running_mean(music, rate)});
    cases.push_back({"noise" + at, noise, rate, running_mean(noise, rate)});
  }
  for (const Case& c : cases) {
    Buffer b(c.in);
    const double got =
        sarnovi::pcm::dc_mean_estimate(b.p, static_cast<uint32_t>(c.in.size()), c.rate);
    EXPECT_NEAR(got, c.mean, 1e-4) << c.what;
  }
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
