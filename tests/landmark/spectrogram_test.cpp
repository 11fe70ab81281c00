// The extractor's spectrogram stage and its helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "landmark/landmark.h"
#include "landmark/landmark_internal.h"
#include "tests/landmark/landmark_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/synth.h"

namespace {

using sarnovi::test::set_pcm;

TEST(Spectrogram, FrameCountAndShortInput) {
  struct Case {
    uint32_t samples;
    int status;
    uint32_t frames;
  } cases[] = {{3999, 2, 0}, {4000, 0, 13}, {4127, 0, 13}, {4128, 0, 14}, {120000, 0, 738}};
  for (const Case& c : cases) {
    AirExtr ex;
    set_pcm(ex, std::vector<int16_t>(c.samples, 0));
    sarnovi::test::StdoutCapture cap;
    EXPECT_EQ(ex.specGram_fix(), c.status) << c.samples;
    const std::string out = cap.finish();
    EXPECT_EQ(ex.mFrameNum, c.frames) << c.samples;
    if (c.status == 2) {
      EXPECT_EQ(out, "FILE:landmark/spectrogram.cpp:337 too short numSamp: 3999\n");
      EXPECT_EQ(ex.mSpec, nullptr);
    } else {
      EXPECT_EQ(out, "");
      ASSERT_NE(ex.mSpec, nullptr);
    }
  }
}

TEST(Spectrogram, ZeroAudioGivesZeroPower) {
  AirExtr ex;
  set_pcm(ex, std::vector<int16_t>(8000, 0));
  ASSERT_EQ(ex.specGram_fix(), 0);
  for (int j = 0; j < kBins; ++j)
    for (uint32_t f = 0; f < ex.mFrameNum; ++f) ASSERT_EQ(ex.mSpec[j][f], 0.0f);
}

TEST(Spectrogram, ImpulseAtFrameStartIsFlatWithDoubledTopBin) {
  // Frame 2 starts at sample 320, where window[0] = 0.08: v[0] = trunc(81.92 * s).
  for (int16_t s : {int16_t(1000), int16_t(-32768), int16_t(32767)}) {
    std::vector<int16_t> pcm(4400, 0);
    pcm[320] = s;
    AirExtr ex;
    set_pcm(ex, pcm);
    ASSERT_EQ(ex.specGram_fix(), 0);
    const float w0 = static_cast<float>(0.54 - 0.46);  // window[0]
    const int32_t v0 = static_cast<int32_t>((w0 * 1024.0f) * static_cast<float>(s));
    const int32_t a = ((v0 >> 9) + 1) >> 1;
    const float p = static_cast<float>(a) * static_cast<float>(a);
    for (int j = 0; j < 1024; ++j) ASSERT_EQ(ex.mSpec[j][2], p) << s << " bin " << j;
    EXPECT_EQ(ex.mSpec[1024][2], 2.0f * p);
    EXPECT_NE(p, 0.0f);
  }
}

TEST(Spectrogram, ToneEnergyLandsInItsBin) {
  // 1000 Hz = bin 256 exactly; the Hamming main lobe is +-2 bins wide.
  AirExtr ex;
  set_pcm(ex, sarnovi::synth::tone(1000.0, 20000.0, 4000, 8000.0));
  ASSERT_EQ(ex.specGram_fix(), 0);
  for (uint32_t f = 0; f < ex.mFrameNum; ++f) {
    int best = 0;
    for (int j = 1; j < kBins; ++j)
      if (ex.mSpec[j][f] > ex.mSpec[best][f]) best = j;
    EXPECT_EQ(best, 256) << f;
  }
}

TEST(Spectrogram, SleepsOncePerFrameOnlyWhenAsked) {
  static int calls;
  static unsigned last;
  sarnovi::landmark::SleepFn saved = sarnovi::landmark::g_sleep_us;
  sarnovi::landmark::g_sleep_us = [](unsigned us) {
    ++calls;
    last = us;
  };
  // {setting, pause per frame}: a negative pause is none (it used to be cast to
  // unsigned: -1 slept 71.6 minutes per frame), a long one is cut to 1 s.
  const int32_t table[][2] = {{0, 0},
                              {7, 7},
                              {-1, 0},
                              {INT32_MIN, 0},
                              {999999, 999999},
                              {1000000, 1000000},
                              {1000001, 1000000},
                              {INT32_MAX, 1000000}};
  for (const auto& row : table) {
    SCOPED_TRACE(row[0]);
    calls = 0;
    last = 0;
    AirExtr ex;
    set_pcm(ex, std::vector<int16_t>(4160, 1));
    ex.mSleepUs = row[0];
    ASSERT_EQ(ex.specGram_fix(), 0);
    EXPECT_EQ(calls, row[1] == 0 ? 0 : 14);
    EXPECT_EQ(last, static_cast<unsigned>(row[1]));
  }
  sarnovi::landmark::g_sleep_us = saved;
}

// The spectrogram several frames at a time (the default) against the loop of
// one frame at a time, which a non-zero pause selects: equal bit for bit, for
// frame counts that leave a partial last group or span several runs of
// transposed samples, and for full-scale noise whose frames lie beyond the
// lanes' exactness bound next to quiet ones, in both lane builds, with whole
// groups windowed from transposed samples (the default) or from their frames.
TEST(Spectrogram, FramesInLanesEqualFramesOneByOne) {
  sarnovi::landmark::SleepFn saved = sarnovi::landmark::g_sleep_us;
  sarnovi::landmark::g_sleep_us = [](unsigned) {};
  std::vector<int16_t> loud = sarnovi::synth::music_like(3.0, 8000.0, 3);
  uint32_t noise = 12345;
  for (size_t i = 1500; i < loud.size(); ++i) {
    if (i >= 9000 && i < 15000) continue;  // music again in the second run
    noise = noise * 1664525u + 1013904223u;
    loud[i] = static_cast<int16_t>(noise >> 16);  // full-scale white noise
  }
  for (int mode = 0; mode < 4; ++mode) {
    const bool two = (mode & 1) != 0;
    sarnovi::fft::g_two_lanes = two;
    sarnovi::landmark::g_spec_frame_pointers = (mode & 2) != 0;
    // 4000 .. 8000: one run, or none (a partial group only); 21000 and
    // 24000: two runs of four lanes (16 groups each) or three and four of
    // two, then a partial group or none.
    for (size_t samples :
         {size_t{4000}, size_t{4160}, size_t{4480}, size_t{8000}, size_t{21000}, size_t{24000}}) {
      const std::vector<int16_t> pcm(loud.begin(), loud.begin() + samples);
      AirExtr lanes, single;
      set_pcm(lanes, pcm);
      set_pcm(single, pcm);
      single.mSleepUs = 1;
      ASSERT_EQ(lanes.specGram_fix(), 0);
      ASSERT_EQ(single.specGram_fix(), 0);
      ASSERT_EQ(lanes.mFrameNum, single.mFrameNum);
      for (int j = 0; j < kBins; ++j)
        for (uint32_t f = 0; f < lanes.mFrameNum; ++f)
          ASSERT_EQ(lanes.mSpec[j][f], single.mSpec[j][f])
              << "mode " << mode << ", " << samples << " samples, bin " << j << " frame " << f;
    }
  }
  sarnovi::fft::g_two_lanes = false;
  sarnovi::landmark::g_spec_frame_pointers = false;
  sarnovi::landmark::g_sleep_us = saved;
}

TEST(Window, SymmetricHamming) {
  float* w = nullptr;
  ASSERT_EQ(InitWindow(w), 1);
  EXPECT_FLOAT_EQ(w[0], 0.08f);
  EXPECT_EQ(w[0], w[2047]);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(w[i], w[2047 - i]) << i;
  EXPECT_NEAR(w[1023], 0.99999946f, 1e-7f);
  EXPECT_EQ(w[1023], w[1024]);
  EXPECT_EQ(w[1], static_cast<float>(0.54 - 0.46 * std::cos(0.003069460335700824)));
  EXPECT_EQ(FreeWindow(w), 1);
  EXPECT_EQ(FreeWindow(nullptr), 0);
}

TEST(Dim2Array, ZeroFilledRowsAndBadCounts) {
  int** a = nullptr;
  ASSERT_TRUE(InitDim2Array<int>(a, 4, 3));
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(a[r][c], 0);
  FreeDim2Array(a, 4);
  EXPECT_EQ(a, nullptr);

  float** e = nullptr;
  ASSERT_TRUE(InitDim2Array<float>(e, 0, 5));
  EXPECT_NE(e, nullptr);
  FreeDim2Array(e, 0);

  float* rows[1] = {nullptr};
  float** keep = rows;
  sarnovi::test::StdoutCapture cap;
  EXPECT_FALSE(InitDim2Array<float>(keep, -1, 5));
  EXPECT_FALSE(InitDim2Array<float>(keep, 2, -5));
  EXPECT_EQ(cap.finish(), "InitDim2Array false!\nInitDim2Array false!\n");
  EXPECT_EQ(keep, rows);
}

TEST(FrameBuffers, AllocateAndRelease) {
  float* frame = nullptr;
  ASSERT_TRUE(InitFrameData(frame));
  EXPECT_EQ(frame[2047], 0.0f);
  FreeFrameData(frame);
  EXPECT_EQ(frame, nullptr);
  float *re = nullptr, *im = nullptr, *pw = nullptr;
  ASSERT_TRUE(InitFFTData(re, im, pw));
  re[2047] = im[0] = pw[5] = 1.0f;
  FreeFFTData(re, im, pw);
  EXPECT_EQ(re, nullptr);
  EXPECT_EQ(im, nullptr);
  EXPECT_EQ(pw, nullptr);
}

TEST(Kkfft, MatchesADirectDft) {
  const int n = 64;
  std::vector<float> re(n), im(n);
  sarnovi::synth::Lcg rng(5);
  for (int i = 0; i < n; ++i) {
    re[i] = static_cast<float>(rng.symmetric());
    im[i] = static_cast<float>(rng.symmetric());
  }
  std::vector<std::complex<double>> want(n);
  for (int k = 0; k < n; ++k)
    for (int t = 0; t < n; ++t)
      want[k] += std::complex<double>(re[t], im[t]) * std::polar(1.0, -2.0 * M_PI * k * t / n);
  ASSERT_TRUE(kkfft(re.data(), im.data(), n, 6));
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(re[k], want[k].real(), 1e-4) << k;
    EXPECT_NEAR(im[k], want[k].imag(), 1e-4) << k;
  }
  EXPECT_FALSE(kkfft(re.data(), im.data(), 63, 6));
}

}  // namespace
