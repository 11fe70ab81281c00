// The one-shot print entry end to end, on conditioned synthetic audio.
#include <android/log.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "landmark/landmark.h"
#include "tests/landmark/landmark_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/synth.h"

namespace {

using sarnovi::test::points_of;

TEST(Settings, DefaultsAreTheDocumentedValues) {
  EXPECT_EQ(default_setting.freq_range, 40);
  EXPECT_EQ(default_setting.time_range, 15);
  for (int q : default_setting.band_quota) EXPECT_EQ(q, 6);
  EXPECT_EQ(default_setting.sleep_us, 0);
  EXPECT_EQ(default_setting.spare_flag, 0);
}

// Its address marks an untouched output pointer: run hands it to the call, and tests that expect
// no print check that the pointer still equals it.
char kSentinel[1];

// After run returns, out may only be compared, and only when len is 0; for a real print the buffer
// is already freed and points holds the data.
struct Result {
  int len;
  char* out;
  std::string stdout_text;
  std::vector<Point> points;
};

// Capture begins before the call and ends before the bytes are parsed, so stdout_text holds just
// what gen_nice_matrix printed.
Result run(std::vector<int16_t> pcm, setting_t_ s = default_setting) {
  Result r{0, kSentinel, "", {}};
  sarnovi::test::StdoutCapture cap;
  r.len = gen_nice_matrix(pcm.data(), static_cast<int>(pcm.size()), r.out, s);
  r.stdout_text = cap.finish();
  // A positive length means out is a new[] buffer the caller must release. Otherwise out may still
  // point at the static kSentinel, which must not reach delete[].
  if (r.len > 0) {
    r.points = points_of(r.out, r.len);
    delete[] r.out;
  }
  return r;
}

// q must hold at least four values, one per band; the loop indexes it unchecked.
setting_t_ with(int32_t F, int32_t T, std::vector<int32_t> q) {
  setting_t_ s = default_setting;
  s.freq_range = F;
  s.time_range = T;
  for (int i = 0; i < 4; ++i) s.band_quota[i] = q[i];
  return s;
}

// Order, uniqueness, ranges and quotas of every print.
void expect_valid_print(const Result& r, const setting_t_& s) {
  // Each point takes 8 bytes in the output. An empty result passes every check here, so callers
  // that need a print assert on len first.
  ASSERT_EQ(r.len % 8, 0);
  std::map<std::pair<int, int>, int> per_cell;
  for (size_t i = 0; i < r.points.size(); ++i) {
    const Point& p = r.points[i];
    if (i > 0) {
      ASSERT_TRUE(lessTime(r.points[i - 1], p)) << i;  // strict: no repeats
    }
    ASSERT_LE(p.freq, 1023);
    // The analysis stops at 120000 samples, which give 738 frames, so 737 is the last frame index.
    ASSERT_LE(p.time, 737);
    ASSERT_GT(p.energy, 0.0f);
    // A cell is 256 bins by 50 frames; frames start 160 samples apart, so 50 of them cover one
    // second. Bin 300 at frame 120 falls in band 1, section 2.
    ++per_cell[{p.freq / 256, p.time / 50}];
  }
  for (const auto& [cell, n] : per_cell) ASSERT_LE(n, s.band_quota[cell.first]);
}

std::vector<int16_t> music(double seconds, uint32_t seed = 1) {
  return sarnovi::synth::music_like(seconds, 8000.0, seed);
}

TEST(GenNiceMatrix, TooShortAndEmptyInput) {
  Result r = run(music(3999.0 / 8000.0));
  EXPECT_EQ(r.len, 0);
  EXPECT_EQ(r.out, kSentinel);
  EXPECT_EQ(r.stdout_text,
            "FILE:landmark/spectrogram.cpp:337 too short numSamp: 3999\n"
            "FILE:landmark/print.cpp:409\n");
  // Zero samples end earlier than 3999 do: one line is printed instead of two, and the length
  // message is absent.
  r = run({});
  EXPECT_EQ(r.len, 0);
  EXPECT_EQ(r.out, kSentinel);
  EXPECT_EQ(r.stdout_text, "FILE:landmark/print.cpp:398\n");
  char* out = kSentinel;
  setting_t_ s = default_setting;
  // A null input gives 0 even with a positive length, and out stays as it was.
  EXPECT_EQ(gen_nice_matrix(nullptr, 100, out, s), 0);
  EXPECT_EQ(gen_nice_matrix(nullptr, -5, out, s), 0);
  EXPECT_EQ(out, kSentinel);
}

TEST(GenNiceMatrix, HalfASecondGivesFramesZeroToTwelve) {
  Result r = run(music(0.5));
  ASSERT_GT(r.len, 0);
  expect_valid_print(r, default_setting);
  // 4000 samples hold 2048-sample frames at starts 0, 160, up to 1920; a start at 2080 would need
  // 4128 samples.
  for (const Point& p : r.points) EXPECT_LE(p.time, 12);
}

TEST(GenNiceMatrix, SilenceAndZeroQuotasGiveNoPrint) {
  // Two seconds of zeros are long enough to analyse, so nothing is printed to stdout; zero-energy
  // peaks are simply never selected.
  Result r = run(std::vector<int16_t>(16000, 0));
  EXPECT_EQ(r.len, 0);
  EXPECT_EQ(r.out, kSentinel);
  EXPECT_EQ(r.stdout_text, "");
  r = run(music(3.0), with(40, 15, {0, 0, 0, 0}));
  EXPECT_EQ(r.len, 0);
  EXPECT_EQ(r.out, kSentinel);
}

TEST(GenNiceMatrix, EveryPrintIsOrderedUniqueAndWithinQuota) {
  // The zero quota for band 2 makes a single point in bins 512 to 767 fail the check.
  const setting_t_ settings[] = {default_setting, with(10, 5, {3, 1, 0, 2}),
                                 with(0, 0, {6, 6, 6, 6}), with(80, 30, {12, 12, 12, 12})};
  for (uint32_t seed : {1u, 2u}) {
    for (const setting_t_& s : settings) {
      Result r = run(music(15.0, seed), s);
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " F " << s.freq_range);
      ASSERT_GT(r.len, 0);
      expect_valid_print(r, s);
    }
  }
}

// The print is, per band and second, the quota strongest non-zero peaks.
TEST(CreatePrint, SelectsTheStrongestPeaksOfEachCell) {
  // Driving the extractor directly leaves mPeaks and mSpec open to inspection, which the one-shot
  // entry does not offer.
  AirExtr ex;
  sarnovi::test::set_pcm(ex, music(6.0, 4));
  AirCode code;
  const int len = ex.createPrint(code);
  ASSERT_EQ(code.status, 0);
  ASSERT_EQ(len, static_cast<int>(8 * ex.mPrint.size()));
  std::map<std::pair<int, int>, std::vector<float>> all, kept;
  for (const Point& p : ex.mPeaks) {
    ASSERT_LT(p.freq, kBins);
    ASSERT_EQ(p.energy, ex.mSpec[p.freq][p.time]);
    if (p.freq <= 1023 && p.energy != 0.0f) all[{p.freq / 256, p.time / 50}].push_back(p.energy);
  }
  for (const Point& p : ex.mPrint) kept[{p.freq / 256, p.time / 50}].push_back(p.energy);
  for (auto& [cell, e] : all) {
    std::sort(e.begin(), e.end(), std::greater<float>());
    // Six is the default quota of every band, so this number must follow default_setting.
    e.resize(std::min<size_t>(e.size(), 6));
    auto& k = kept[cell];
    std::sort(k.begin(), k.end(), std::greater<float>());
    // Comparing sorted energies instead of points lets equally strong peaks replace each other. A
    // cell that kept nothing shows up as an empty list and fails.
    EXPECT_EQ(k, e) << cell.first << "/" << cell.second;
  }
}

TEST(CreatePrint, AnalysesOnlyTheFirstFifteenSeconds) {
  AirExtr ex;
  sarnovi::test::set_pcm(ex, music(20.0, 3));
  AirCode code;
  ASSERT_GT(ex.createPrint(code), 0);
  EXPECT_EQ(ex.mNumSamp, 120000u);
  EXPECT_EQ(ex.mFrameNum, 738u);
  EXPECT_LE(ex.mPrint.back().time, 737);
  // The print is in time order, so back() is its latest point; the lower bound shows that
  // selection reaches the end of the 15 seconds.
  EXPECT_GE(ex.mPrint.back().time, 700);
  Result r = run(music(20.0, 3));
  ASSERT_GT(r.len, 0);
  expect_valid_print(r, default_setting);
}

TEST(GenNiceMatrix, HugeQuotasPrintEveryPeakBelowBin1024) {
  // Music plus a tone at 4000 Hz (alternating samples): bin 1024 holds peaks.
  std::vector<int16_t> pcm = music(4.0, 5);
  // Halving the music first leaves room for the tone: 16384 + 3000 still fits in 16 bits.
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(pcm[i] / 2 + (i % 2 ? 3000 : -3000));
  AirExtr ex;
  sarnovi::test::set_pcm(ex, pcm);
  // With no effective quota, only the bin limit and the non-zero energy rule can drop a peak.
  for (int b = 0; b < 4; ++b) ex.mBandQuota[b] = INT_MAX;
  AirCode code;
  ASSERT_GT(ex.createPrint(code), 0);
  size_t top = 0, nonzero = 0;
  for (const Point& p : ex.mPeaks) {
    if (p.freq == 1024 && p.energy > 0.0f) ++top;
    if (p.freq <= 1023 && p.energy != 0.0f) ++nonzero;
  }
  // Without peaks in bin 1024 the exclusion check below would prove nothing.
  EXPECT_GT(top, 0u);
  EXPECT_EQ(ex.mPrint.size(), nonzero);
  for (const Point& p : ex.mPrint) ASSERT_LE(p.freq, 1023);

  Result r = run(pcm, with(40, 15, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}));
  EXPECT_EQ(r.points.size(), nonzero);
}

TEST(GenNiceMatrix, SettingsOutsideTheRanges) {
  const std::vector<int16_t> pcm = music(2.0, 6);
  struct Case {
    setting_t_ s;
    bool print;
  } cases[] = {
      {with(-1, 15, {6, 6, 6, 6}), false},           {with(40, -1, {6, 6, 6, 6}), false},
      {with(INT_MIN, INT_MIN, {6, 6, 6, 6}), false}, {with(1 << 30, 15, {6, 6, 6, 6}), true},
      {with(40, 1 << 30, {6, 6, 6, 6}), true},       {with(INT_MAX, INT_MAX, {6, 6, 6, 6}), true},
      {with(40, 15, {-1, INT_MIN, 6, -6}), true},    {with(40, 15, {-1, -1, -1, -1}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.s.freq_range << " " << c.s.time_range << " "
                                      << c.s.band_quota[0] << " " << c.s.band_quota[1]);
    Result r = run(pcm, c.s);
    EXPECT_EQ(r.len > 0, c.print);
    if (!c.print) {
      EXPECT_EQ(r.out, kSentinel);
    }
    setting_t_ valid = c.s;
    // A negative quota counts as zero: {-1, INT_MIN, 6, -6} becomes {0, 0, 6, 0}, so only band 2
    // may hold points.
    for (int b = 0; b < 4; ++b) valid.band_quota[b] = std::max(0, valid.band_quota[b]);
    expect_valid_print(r, valid);
  }
  // Ranges beyond the spectrum or the take act like the whole of it.
  // 2 s give 75 frames: T = 74 already spans the take from every frame.
  Result a = run(pcm, with(40, INT_MAX, {6, 6, 6, 6})), b = run(pcm, with(40, 74, {6, 6, 6, 6}));
  ASSERT_GT(a.len, 0);
  ASSERT_EQ(a.len, b.len);
  EXPECT_EQ(0, std::memcmp(a.points.data(), b.points.data(), static_cast<size_t>(a.len)));
}

TEST(GenNiceMatrix, SpareFlagAndSleepDoNotChangeThePrint) {
  const std::vector<int16_t> pcm = music(1.0, 7);
  setting_t_ s = default_setting;
  Result a = run(pcm, s);
  s.spare_flag = 255;
  // A non-zero pause also makes the spectrogram run one frame at a time, so equal bytes here cover
  // both loops.
  s.sleep_us = 1;
  Result b = run(pcm, s);
  ASSERT_GT(a.len, 0);
  // Equal lengths must be established first, or memcmp could read past the end of b.
  ASSERT_EQ(a.len, b.len);
  EXPECT_EQ(0, std::memcmp(a.points.data(), b.points.data(), static_cast<size_t>(a.len)));
}

using GenNiceMatrixLog = sarnovi::test::LogCaptureTest;

TEST_F(GenNiceMatrixLog, ThreeLinesWhenSwitchedOn) {
  const std::vector<int16_t> pcm = music(1.0, 8);
  set_is_log(1);
  Result r = run(pcm);
  EXPECT_GT(r.len, 0);
  const std::vector<std::string> want = {"utils pcm_len=8000\n", "memcpy pcm_len=16000 before\n",
                                         "memcpy pcm_len=16000  end\n"};
  EXPECT_EQ(messages(), want);
  for (const auto& l : lines()) {
    EXPECT_EQ(l.prio, ANDROID_LOG_DEBUG);
    EXPECT_EQ(l.tag, "sarnoviclientsession");
  }
  clear();
  // The switch outlives the call, so it is turned off again here; the second run then shows that
  // no message is logged.
  set_is_log(0);
  run(pcm);
  EXPECT_TRUE(messages().empty());
}

}  // namespace
