// The pitch tracker: geometry and refusals, messages, silence, the energy
// gate, candidate and path rules, the integer autocorrelation against a
// double-precision one, and tracking of a voice-like synthetic melody.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fft/fft.h"
#include "humming/humming.h"
#include "humming/pitch_internal.h"
#include "tests/support/log_capture.h"
#include "tests/support/synth.h"

namespace {

using sarnovi::humming::path_end;
using sarnovi::humming::path_step;
using sarnovi::humming::pick_candidates;

struct PitchDeleter {
  void operator()(pitch_t* p) const { pitch_destroy(p); }
};
using PitchPtr = std::unique_ptr<pitch_t, PitchDeleter>;

PitchPtr make8k() { return PitchPtr(pitch_create(8000.0f, 10.0f)); }

TEST(PitchCreate, GeometryAt8000Hz) {
  auto p = make8k();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->sample_rate, 8000.0f);
  EXPECT_EQ(p->frame_ms, 30.0f);
  EXPECT_EQ(p->step_ms, 10.0f);
  EXPECT_EQ(p->hop_len, 80);
  EXPECT_EQ(p->frame_len, 240);
  EXPECT_EQ(p->min_lag, 12);
  EXPECT_EQ(p->max_lag, 123);
  EXPECT_EQ(p->max_frames, 600000);
  EXPECT_EQ(p->frame_count, 0);
  for (int i = 0; i < p->max_frames; ++i) ASSERT_EQ(p->contour[i], 0.0f) << i;
  EXPECT_EQ(p->window_acf[0], 1.0f);
  for (int k = p->frame_len; k < 512; ++k) ASSERT_EQ(p->window_acf[k], 0.0f) << k;
  EXPECT_EQ(p->filter->a[0], 1.0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p->filter->x_hist[i], 0.0);
  // Frame records are grown by pitch_do to the frames of a block.
  EXPECT_EQ(p->frames, nullptr);
  EXPECT_EQ(p->frame_capacity, 0);
  std::vector<int16_t> x(8000, 0);
  ASSERT_EQ(pitch_do(p.get(), x.data(), 8000), 0);
  EXPECT_EQ(p->frame_capacity, 98);
  ASSERT_EQ(pitch_do(p.get(), x.data(), 800), 0);
  EXPECT_EQ(p->frame_capacity, 98);
  EXPECT_EQ(p->frame_count, 8);
}

// A tracker without the contour's zero fill: after pitch_do its frames and
// contour[0 .. frame_count) equal those of pitch_create's tracker, call after
// call (the hummed take, silence, full-scale noise; longer, then shorter).
TEST(PitchCreate, UnzeroedContourGivesTheSameResults) {
  const std::vector<int16_t> hum = sarnovi::synth::hummed_take_15s().pcm;
  const std::vector<int16_t> noise = sarnovi::synth::full_scale_noise(40000, 9);
  const std::vector<int16_t> silence(20000, 0);
  auto zeroed = make8k();
  PitchPtr unzeroed(pitch_create_unzeroed(8000.0f, 10.0f));
  ASSERT_TRUE(zeroed && unzeroed);
  EXPECT_EQ(unzeroed->max_frames, zeroed->max_frames);
  EXPECT_EQ(std::memcmp(unzeroed->window_acf, zeroed->window_acf, sizeof zeroed->window_acf), 0);
  for (const std::vector<int16_t>* in : {&hum, &silence, &noise, &hum}) {
    for (pitch_t* p : {zeroed.get(), unzeroed.get()}) {
      pitch_reset(p);
      ASSERT_EQ(pitch_do(p, in->data(), static_cast<int64_t>(in->size())), 0);
    }
    ASSERT_EQ(unzeroed->frame_count, zeroed->frame_count);
    const auto n = static_cast<size_t>(zeroed->frame_count);
    EXPECT_EQ(std::memcmp(unzeroed->contour, zeroed->contour, n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(unzeroed->frames, zeroed->frames, n * sizeof(pitch_frame_t)), 0);
  }
}

// pitch_do forming each frame's mean and power in lanes of eight (four) frames
// and one frame at a time: the same frames, contour and filter history, for
// takes whose frame counts leave partial groups, loud and silent input, and a
// second call that carries the history on.
TEST(PitchDo, FrameSumsInLanesEqualFramesOneByOne) {
  struct Restore {
    ~Restore() { g_pitch_frames_one_by_one = false; }
  } restore;
  const std::vector<int16_t> hum = sarnovi::synth::hummed_take_15s().pcm;
  const std::vector<int16_t> noise = sarnovi::synth::full_scale_noise(12345, 4);
  const std::vector<int16_t> tone = sarnovi::synth::tone(440.0, 30000.0, 8811, 8000.0);
  const std::vector<int16_t> silence(4000, 0);
  for (const std::vector<int16_t>* in : {&hum, &noise, &tone, &silence}) {
    for (size_t len : {in->size(), in->size() - 80 * 3 - 17, size_t{800}}) {
      auto a = make8k(), b = make8k();
      for (int call = 0; call < 2; ++call) {
        g_pitch_frames_one_by_one = false;
        ASSERT_EQ(pitch_do(a.get(), in->data(), static_cast<int64_t>(len)), 0);
        g_pitch_frames_one_by_one = true;
        ASSERT_EQ(pitch_do(b.get(), in->data(), static_cast<int64_t>(len)), 0);
        ASSERT_EQ(a->frame_count, b->frame_count);
        const auto n = static_cast<size_t>(a->frame_count);
        EXPECT_EQ(std::memcmp(a->frames, b->frames, n * sizeof(pitch_frame_t)), 0) << len;
        EXPECT_EQ(std::memcmp(a->contour, b->contour, n * sizeof(float)), 0) << len;
        EXPECT_EQ(std::memcmp(a->filter, b->filter, sizeof(bandpass_t)), 0) << len;
      }
    }
  }
}

// A kept energy pass is taken only for a take that begins with its samples,
// from the same filter start, and gives pitch_do's results bit for bit: takes
// that grow block by block as a recording does, the same take again, a shorter
// one, one with a sample changed inside the kept part, a tracker whose filter
// history carries over, and a store too small to keep anything.
TEST(PitchDo, KeptEnergyPassGivesPitchDosResults) {
  const std::vector<int16_t> hum = sarnovi::synth::hummed_take_15s().pcm;
  const std::vector<int16_t> tone = sarnovi::synth::tone(440.0, 30000.0, 60000, 8000.0);
  const std::vector<int16_t> noise = sarnovi::synth::full_scale_noise(60000, 6);
  for (const std::vector<int16_t>* take : {&hum, &tone, &noise}) {
    std::vector<int16_t> in = *take;
    const int64_t cap = static_cast<int64_t>(in.size());
    std::vector<int16_t> kept_samples(in.size());
    std::vector<float> kept_filtered(in.size());
    pitch_energy_t state{};
    const pitch_energy_store kept{&state, kept_samples.data(), kept_filtered.data(), cap};
    // pitch_do on a fresh tracker, after a first call over `before` samples
    // when before > 0.
    auto same_as_pitch_do = [&](int64_t len, pitch_t* reusing, int64_t before = 0) {
      auto plain = make8k();
      if (before > 0) {
        ASSERT_EQ(pitch_do(plain.get(), in.data(), before), 0);
      }
      ASSERT_EQ(pitch_do(plain.get(), in.data(), len), 0);
      ASSERT_EQ(reusing->frame_count, plain->frame_count) << len;
      const auto n = static_cast<size_t>(plain->frame_count);
      EXPECT_EQ(std::memcmp(reusing->frames, plain->frames, n * sizeof(pitch_frame_t)), 0) << len;
      EXPECT_EQ(std::memcmp(reusing->contour, plain->contour, n * sizeof(float)), 0) << len;
      EXPECT_EQ(std::memcmp(reusing->filter, plain->filter, sizeof(bandpass_t)), 0) << len;
    };
    auto run = [&](int64_t len) {
      auto p = make8k();
      ASSERT_EQ(pitch_do_reusing(p.get(), in.data(), len, kept), 0);
      same_as_pitch_do(len, p.get());
      const int64_t frames = (len - 240) / 80 + 1;
      EXPECT_EQ(state.covered, (frames - 1) * 80 + 240);
      EXPECT_EQ(state.frames, frames);
    };
    const int64_t n = std::min<int64_t>(cap, 60000);
    for (int64_t len = 24001; len <= n; len += 2048) run(len);
    run(n);
    run(20000);
    run(n);
    in[12345] ^= 1;  // inside the kept samples
    run(n);
    // The kept part is read: spoiled, the next call's results move.
    kept_filtered[3000] += 1000.0f;
    {
      auto p = make8k(), plain = make8k();
      ASSERT_EQ(pitch_do_reusing(p.get(), in.data(), n, kept), 0);
      ASSERT_EQ(pitch_do(plain.get(), in.data(), n), 0);
      EXPECT_NE(std::memcmp(p->frames, plain->frames, sizeof(pitch_frame_t) * 100), 0);
    }
    run(20000);  // a shorter take starts afresh
    // A filter whose history carries over starts elsewhere: nothing is taken.
    {
      auto p = make8k();
      ASSERT_EQ(pitch_do(p.get(), in.data(), 20000), 0);
      ASSERT_EQ(pitch_do_reusing(p.get(), in.data(), 20000 + 2048, kept), 0);
      same_as_pitch_do(20000 + 2048, p.get(), 20000);
    }
    // A store too small for the take keeps nothing.
    const pitch_energy_store small{&state, kept_samples.data(), kept_filtered.data(), 20000};
    auto p = make8k();
    ASSERT_EQ(pitch_do_reusing(p.get(), in.data(), 24000, small), 0);
    same_as_pitch_do(24000, p.get());
    EXPECT_EQ(state.covered, 0);
  }
}

// Rates whose 30 ms frame exceeds the 512-value buffers are refused, and so
// are geometries that would divide by zero or read before the work buffer.
TEST(PitchCreate, RefusesUnusableGeometry) {
  struct Case {
    float rate, step;
    bool ok;
    int frame_len;
  };
  const Case cases[] = {
      {17099.0f, 10.0f, true, 512}, {17100.0f, 10.0f, false, 0}, {44100.0f, 10.0f, false, 0},
      {16000.0f, 10.0f, true, 480}, {8000.0f, 30.0f, true, 240}, {8000.0f, 31.0f, false, 0},
      {8000.0f, 0.1f, false, 0},    {8000.0f, 0.0f, false, 0},   {8000.0f, -10.0f, false, 0},
      {-8000.0f, 10.0f, false, 0},  {NAN, 10.0f, false, 0},      {8000.0f, NAN, false, 0},
      {8000.0f, 1e-6f, false, 0},
  };
  for (const Case& c : cases) {
    PitchPtr p(pitch_create(c.rate, c.step));
    EXPECT_EQ(p != nullptr, c.ok) << c.rate << " Hz, " << c.step << " ms";
    if (p && c.ok) {
      EXPECT_EQ(p->frame_len, c.frame_len) << c.rate;
    }
  }
}

// A tracker at the highest accepted rate runs without touching memory
// beyond its 512-value buffers (checked by the sanitizer builds).
TEST(PitchCreate, HighestRateRuns) {
  PitchPtr p(pitch_create(17099.0f, 10.0f));
  ASSERT_TRUE(p);
  std::vector<int16_t> x = sarnovi::synth::tone(220.0, 8000.0, 17099, 17099.0);
  ASSERT_EQ(pitch_do(p.get(), x.data(), static_cast<int64_t>(x.size())), 0);
  EXPECT_GT(p->frame_count, 0);
}

TEST(PitchDo, ShortestBlockAndMessages) {
  auto p = make8k();
  std::vector<int16_t> x = sarnovi::synth::tone(200.0, 8000.0, 800, 8000.0);
  ASSERT_EQ(pitch_do(p.get(), x.data(), 800), 0);
  EXPECT_EQ(p->frame_count, 8);
  const float kept = p->contour[3];

  {
    sarnovi::test::StdoutCapture cap;
    EXPECT_EQ(pitch_do(p.get(), x.data(), 799), -1);
    EXPECT_EQ(cap.finish(), "too short speech,more should be prepared\n");
  }
  // A refused call leaves the previous result as it was.
  EXPECT_EQ(p->frame_count, 8);
  EXPECT_EQ(p->contour[3], kept);

  const struct {
    pitch_t* state;
    const int16_t* samples;
    int64_t count;
    const char* text;
  } fails[] = {
      {nullptr, x.data(), 800, "pitch module or wave samples not found\n"},
      {p.get(), nullptr, 800, "pitch module or wave samples not found\n"},
      {p.get(), x.data(), -1, "pitch module or wave samples not found\n"},
      {p.get(), x.data(), 0, "too short speech,more should be prepared\n"},
  };
  for (const auto& f : fails) {
    sarnovi::test::StdoutCapture cap;
    EXPECT_EQ(pitch_do(f.state, f.samples, f.count), -1);
    EXPECT_EQ(cap.finish(), f.text);
  }

  {
    sarnovi::test::StdoutCapture cap;
    pitch_reset(nullptr);
    pitch_destroy(nullptr);
    EXPECT_EQ(cap.finish(), "pitch struct not initialized\n");
  }
}

TEST(PitchDo, DigitalSilenceIsUnvoicedEverywhere) {
  auto p = make8k();
  std::vector<int16_t> zeros(8000, 0);
  ASSERT_EQ(pitch_do(p.get(), zeros.data(), 8000), 0);
  ASSERT_EQ(p->frame_count, 98);
  for (int t = 0; t < p->frame_count; ++t) {
    EXPECT_EQ(p->contour[t], 1.0f) << t;
    EXPECT_EQ(p->frames[t].cand_count, 1) << t;
  }
}

// Frames below 5 % of the block's mean frame power keep only the unvoiced
// candidate; the gate compares in double.
TEST(PitchDo, EnergyGate) {
  auto p = make8k();
  // 1 s of a loud tone, then 1 s of the same tone 40 dB down.
  std::vector<int16_t> x = sarnovi::synth::tone(200.0, 10000.0, 16000, 8000.0);
  for (size_t i = 8000; i < x.size(); ++i) x[i] = static_cast<int16_t>(x[i] / 100);
  ASSERT_EQ(pitch_do(p.get(), x.data(), static_cast<int64_t>(x.size())), 0);
  double sum = 0.0;
  for (int t = 0; t < p->frame_count; ++t) sum += p->frames[t].power;
  const double mean = sum / p->frame_count;
  int gated = 0, open = 0;
  for (int t = 0; t < p->frame_count; ++t) {
    const pitch_frame_t& f = p->frames[t];
    if (f.power < 0.05 * mean * 0.5) {
      EXPECT_EQ(f.cand_count, 1) << t;
      EXPECT_EQ(f.strength[0], 0.0f) << t;
      ++gated;
    } else if (f.power > 0.05 * mean * 2.0) {
      EXPECT_GT(f.cand_count, 1) << t;
      ++open;
    }
  }
  EXPECT_GT(gated, 90);
  EXPECT_GT(open, 90);

  // At the threshold itself: one frame analysed against a chosen mean power.
  std::vector<float> frame(x.begin() + 1000, x.begin() + 1240);
  const float pw = frame_power(p.get(), frame.data());
  const float below = static_cast<float>(pw / 0.05) * 1.0001f;
  const float above = static_cast<float>(pw / 0.05) * 0.9999f;
  frame_candidates(p.get(), frame.data(), 0, below);
  EXPECT_EQ(p->frames[0].cand_count, 1);
  frame_candidates(p.get(), frame.data(), 0, above);
  EXPECT_GT(p->frames[0].cand_count, 1);
}

// A normalised autocorrelation with a run of positive values per entry.
std::vector<float> acf_with_runs(const std::vector<std::vector<float>>& runs, int min_lag,
                                 int max_lag, std::vector<int>* peak_lags) {
  std::vector<float> acf(512, 0.0f);
  int lag = min_lag;
  for (const auto& run : runs) {
    acf[lag] = -0.2f;  // separator
    ++lag;
    int best = 0;
    for (size_t i = 0; i < run.size(); ++i) {
      acf[lag + i] = run[i];
      if (run[i] > run[best]) best = static_cast<int>(i);
    }
    if (peak_lags) peak_lags->push_back(lag + best);
    lag += static_cast<int>(run.size());
  }
  EXPECT_LE(lag, max_lag);
  acf[max_lag] = 0.0f;
  return acf;
}

pitch_frame_t fresh_frame() {
  pitch_frame_t f;
  std::memset(&f, 0, sizeof f);
  f.cand_count = 1;
  f.freq[0] = 1.0f;
  return f;
}

TEST(PitchCandidates, KeepsTheFirstNineOfIncreasingLag) {
  std::vector<std::vector<float>> runs(12, {0.3f, 0.6f, 0.4f});
  std::vector<int> peaks;
  auto acf = acf_with_runs(runs, 12, 123, &peaks);
  pitch_frame_t f = fresh_frame();
  pick_candidates(&f, acf.data(), 12, 123, 8000.0f);
  ASSERT_EQ(f.cand_count, 10);
  for (int c = 1; c < 10; ++c) {
    // Parabolic interpolation, computed independently in double.
    const double y1 = 0.3f, y2 = 0.6f, y3 = 0.4f;
    const double d = (y3 - y1) / (2 * y2 - y1 - y3);
    EXPECT_NEAR(f.freq[c], 8000.0 / (peaks[c - 1] + 0.5 * d), 1e-3) << c;
    EXPECT_NEAR(f.strength[c], y2 + 0.125 * (y3 - y1) * d, 1e-6) << c;
    if (c > 1) {
      EXPECT_LT(f.freq[c], f.freq[c - 1]);
    }
  }
}

// Runs shorter than 3 lags, or with their maximum on the first or last lag,
// give no candidate; values below 0.05 before a run are cleared.
TEST(PitchCandidates, RunRules) {
  struct Case {
    std::vector<float> run;
    int expected_voiced;
  };
  const Case cases[] = {
      {{0.5f, 0.7f}, 0},                  // two lags
      {{0.9f, 0.5f, 0.3f}, 0},            // maximum first
      {{0.3f, 0.5f, 0.9f}, 0},            // maximum last
      {{0.3f, 0.9f, 0.9f, 0.2f}, 1},      // tie: the first maximum, inside
      {{0.3f, 0.5f, 0.9f, 0.9f}, 1},      // tie at the end: the first one is inside
      {{0.06f, 0.01f, 0.08f, 0.01f}, 1},  // starts at >= 0.05, then any positive value
      {{0.04f, 0.5f, 0.3f}, 0},           // 0.04 is cleared: the run is 2 lags
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    auto acf = acf_with_runs({c.run}, 12, 123, nullptr);
    pitch_frame_t f = fresh_frame();
    pick_candidates(&f, acf.data(), 12, 123, 8000.0f);
    EXPECT_EQ(f.cand_count - 1, c.expected_voiced) << "case " << i;
  }
  // The cleared value really is cleared.
  auto acf = acf_with_runs({{0.04f, 0.5f, 0.3f}}, 12, 123, nullptr);
  pitch_frame_t f = fresh_frame();
  pick_candidates(&f, acf.data(), 12, 123, 8000.0f);
  EXPECT_EQ(acf[13], 0.0f);
}

// Builds a tracker whose frames are set by hand, for the path rules.
struct PathFixture {
  PitchPtr p = make8k();
  PathFixture() {
    // Room for 8 frame records.
    std::vector<int16_t> zeros(800, 0);
    EXPECT_EQ(pitch_do(p.get(), zeros.data(), 800), 0);
  }
  pitch_frame_t& frame(int t, std::vector<float> freq, std::vector<float> strength) {
    pitch_frame_t& f = p->frames[t];
    std::memset(&f, 0, sizeof f);
    f.cand_count = static_cast<int32_t>(freq.size());
    for (size_t k = 0; k < freq.size(); ++k) {
      f.freq[k] = freq[k];
      f.strength[k] = strength[k];
    }
    return f;
  }
};

TEST(PitchPath, TiesInTheStep) {
  PathFixture fx;
  // Frame 0: unvoiced 1.0, two voiced candidates at 200 Hz of equal strength.
  fx.frame(0, {1.0f, 200.0f, 200.0f}, {1.5f, 3.0f, 3.0f});
  path_step(fx.p.get(), 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(fx.p->frames[0].back[k], -1);
    EXPECT_EQ(fx.p->frames[0].score[k], fx.p->frames[0].strength[k]);
  }
  fx.frame(1, {1.0f, 200.0f}, {0.5f, 1.0f});
  path_step(fx.p.get(), 1);
  const pitch_frame_t& f1 = fx.p->frames[1];
  // k = 0: j = 0 gives 1.5 (no cost), j = 1 and 2 give 3.0 - 1.5: the lowest j wins.
  EXPECT_EQ(f1.back[0], 0);
  EXPECT_EQ(f1.score[0], 2.0f);
  // k = 1: j = 1 and j = 2 tie at 3.0 - 0.35.
  EXPECT_EQ(f1.back[1], 1);
  EXPECT_EQ(f1.score[1], (3.0f - 0.35f) + 1.0f);
}

TEST(PitchPath, TransitionCosts) {
  PathFixture fx;
  fx.frame(0, {1.0f, 200.0f}, {-100.0f, 3.0f});
  path_step(fx.p.get(), 0);
  fx.frame(1, {1.0f, 200.0f, 400.0f, 100.0f}, {0.5f, 1.0f, 1.0f, 1.0f});
  path_step(fx.p.get(), 1);
  const pitch_frame_t& f1 = fx.p->frames[1];
  for (int k = 0; k < 4; ++k) EXPECT_EQ(f1.back[k], 1) << k;
  EXPECT_NEAR(f1.score[0], 3.0 - 1.5 + 0.5, 1e-6);                   // voicing change
  EXPECT_NEAR(f1.score[1], 3.0 - 0.35 + 1.0, 1e-6);                  // same pitch
  EXPECT_NEAR(f1.score[2], 3.0 - 0.35 * std::exp(3.0) + 1.0, 1e-5);  // octave up, 7.03
  EXPECT_NEAR(f1.score[3], 3.0 - 0.35 * std::exp(1.5) + 1.0, 1e-5);  // octave down, 1.57
}

TEST(PitchPath, TiesAndFloorAtTheEnd) {
  PathFixture fx;
  auto end_of = [&](std::vector<float> scores) {
    pitch_frame_t& f = fx.frame(0, std::vector<float>(scores.size(), 100.0f), scores);
    for (size_t k = 0; k < scores.size(); ++k) f.score[k] = scores[k];
    return path_end(fx.p.get(), 0);
  };
  EXPECT_EQ(end_of({5.0f, 7.0f, 7.0f}), 1);
  EXPECT_EQ(end_of({7.0f, 7.0f}), 0);
  EXPECT_EQ(end_of({2.0f, 1.0f, 3.0f}), 2);
  // score[0] below -100000 is raised to it: a later -150000 does not take over.
  EXPECT_EQ(end_of({-200000.0f, -150000.0f}), 0);
  EXPECT_EQ(end_of({-200000.0f, -99999.0f}), 1);
  // A NaN first score (silent frames) is never overtaken.
  EXPECT_EQ(end_of({NAN, 1.0f}), 0);
}

// Impulse response of the filter: the L1 norm on which the range proof of
// humming/pitch_acf.cpp rests.
TEST(PitchFilter, ImpulseResponseL1Norm) {
  auto p = make8k();
  std::vector<float> h(40000, 0.0f);
  h[0] = 1.0f;
  bandpass_run(p->filter, h.data(), static_cast<int32_t>(h.size()));
  double l1 = 0.0, tail = 0.0;
  for (size_t i = 0; i < h.size(); ++i) {
    l1 += std::fabs(h[i]);
    if (i >= 20000) tail += std::fabs(h[i]);
  }
  EXPECT_NEAR(l1, 2.8072, 1e-3);
  EXPECT_LT(l1, 2.8073);
  EXPECT_LT(tail, 1e-12);
}

// Double-precision autocorrelation r[lag] = sum x[i] x[i + lag]; the integer
// path gives 2 r[lag] (x scaled by 1024, the first transform by 1/1024, the
// power by 1/512, the second transform unscaled over 1024 points).
TEST(PitchAcf, MatchesDoublePrecisionAtEveryLevel) {
  sarnovi::synth::Lcg rng(3);
  // 5e5 is near the largest mean-removed value 16-bit input can reach
  // after the two filter passes (2 * 2.8072^2 * 32768).
  for (double amp : {30.0, 3000.0, 32767.0 * 5.2, 5.0e5}) {
    std::vector<float> x(240);
    for (int i = 0; i < 240; ++i)
      x[i] = static_cast<float>(amp * (0.6 * std::sin(i * 0.13) + 0.4 * rng.symmetric()));
    float acf[512];
    sarnovi::humming::frame_acf(x.data(), 240, 123, acf);
    double r0 = 0.0;
    for (int i = 0; i < 240; ++i) r0 += static_cast<double>(x[i]) * x[i];
    for (int lag = 0; lag < 123; ++lag) {
      double r = 0.0;
      for (int i = 0; i + lag < 240; ++i) r += static_cast<double>(x[i]) * x[i + lag];
      // Besides rounding, each of the 1024 power values loses its fraction
      // in the shift by 9: up to 1024 in all.
      ASSERT_NEAR(acf[lag], 2.0 * r, 1e-3 * 2.0 * r0 + 1024.0) << "amp " << amp << " lag " << lag;
    }
    EXPECT_EQ(acf[123], 0.0f);
  }
}

// Frames taken several at a time against frame_acf alone: the same values for
// group sizes 1 .. 7 (partial lane groups included) and for loud frames beyond
// the lanes' narrow bound mixed with quiet ones, in both lane builds, with and
// without the wide butterflies forced.
TEST(PitchAcf, FramesInLanesEqualFramesOneByOne) {
  sarnovi::synth::Lcg rng(11);
  std::vector<std::vector<float>> frames;
  for (double amp : {30.0, 3000.0, 5.0e5, 300.0, 32767.0 * 5.2, 5.0e5, 1.0}) {
    std::vector<float> x(400);
    for (auto& v : x) v = static_cast<float>(amp * rng.symmetric());
    frames.push_back(x);
  }
  auto* work = new sarnovi::humming::AcfLaneWork;
  for (int mode = 0; mode < 4; ++mode) {
    const bool two = (mode & 1) != 0;
    sarnovi::fft::g_two_lanes = two;
    sarnovi::fft::g_wide_lanes = (mode & 2) != 0;
    for (int count = 1; count <= 7; ++count) {
      std::vector<std::vector<float>> got(count, std::vector<float>(512, -1.0f));
      const float* in[7];
      float* out[7];
      for (int k = 0; k < count; ++k) {
        in[k] = frames[k].data();
        out[k] = got[k].data();
      }
      sarnovi::humming::frame_acf_lanes(in, count, 400, 160, out, work);
      for (int k = 0; k < count; ++k) {
        std::vector<float> want(512, -1.0f);
        sarnovi::humming::frame_acf(frames[k].data(), 400, 160, want.data());
        ASSERT_EQ(got[k], want) << "two lanes " << two << ", " << count << " frames, frame " << k;
      }
    }
  }
  sarnovi::fft::g_two_lanes = false;
  sarnovi::fft::g_wide_lanes = false;
  delete work;
}

// window_acf against the Hann rule evaluated in long double.
TEST(PitchCreate, WindowAcfFollowsTheRule) {
  for (float rate : {8000.0f, 16000.0f, 11025.0f}) {
    PitchPtr p(pitch_create(rate, 10.0f));
    ASSERT_TRUE(p);
    const int n = p->frame_len;
    std::vector<long double> w(n);
    for (int i = 0; i < n; ++i)
      w[i] = 0.5L - 0.5L * cosl(2.0L * 3.14159265358979323846L * i / (n - 1));
    long double r0 = 0;
    for (int j = 0; j < n; ++j) r0 += w[j] * w[j];
    for (int k = 0; k < n / 2; ++k) {
      long double r = 0;
      for (int j = 0; j + k < n; ++j) r += w[j] * w[j + k];
      ASSERT_NEAR(p->window_acf[k], static_cast<double>(powl(r / r0, 0.25L)), 1e-5)
          << rate << " k=" << k;
    }
  }
}

// Input shaped to drive the twice-filtered signal to its largest values:
// full scale with the signs of the time-reversed impulse response of the two
// filter passes. The sanitizer builds trap on any integer overflow.
TEST(PitchDo, WorstCaseInputStaysInRange) {
  auto p = make8k();
  std::vector<float> h(4000, 0.0f);
  h[0] = 1.0f;
  bandpass_run(p->filter, h.data(), 4000);
  bandpass_run(p->filter, h.data(), 4000);  // history carries on: the response of both passes
  pitch_reset(p.get());
  std::vector<int16_t> x(24000);
  for (size_t i = 0; i < x.size(); ++i) {
    const float s = h[(4000 - 1) - (i % 4000)];
    x[i] = s >= 0.0f ? 32767 : -32768;
  }
  ASSERT_EQ(pitch_do(p.get(), x.data(), static_cast<int64_t>(x.size())), 0);
  double peak = 0.0;
  for (int t = 0; t < p->frame_count; ++t) peak = std::max(peak, double{p->frames[t].power});
  // Louder than a full-scale sine (power 5.4e8): sum |x| * 1024 of a frame is
  // far beyond the 32-bit range in the first transform.
  EXPECT_GT(peak, 6e8);
}

// pitch_reset gives the behaviour of a fresh tracker; without it the filter
// history carries over.
TEST(PitchDo, ResetClearsTheHistory) {
  auto hum = sarnovi::synth::hummed_melody({{60, 62}});
  const int64_t n = static_cast<int64_t>(hum.pcm.size());
  auto fresh = make8k();
  ASSERT_EQ(pitch_do(fresh.get(), hum.pcm.data(), n), 0);
  auto reused = make8k();
  ASSERT_EQ(pitch_do(reused.get(), hum.pcm.data(), n), 0);
  ASSERT_EQ(pitch_do(reused.get(), hum.pcm.data(), n), 0);
  bool differs = false;
  for (int t = 0; t < 5; ++t) differs |= reused->frames[t].power != fresh->frames[t].power;
  EXPECT_TRUE(differs);
  pitch_reset(reused.get());
  EXPECT_EQ(reused->frame_count, 0);
  ASSERT_EQ(pitch_do(reused.get(), hum.pcm.data(), n), 0);
  ASSERT_EQ(reused->frame_count, fresh->frame_count);
  EXPECT_EQ(0, std::memcmp(reused->contour, fresh->contour,
                           sizeof(float) * static_cast<size_t>(fresh->frame_count)));
}

// A harmonic source with vibrato: voiced frames inside the notes track the
// known f0 within 1 %.
TEST(PitchDo, TracksAHummedMelodyWithinOnePercent) {
  for (double amplitude : {3000.0, 12000.0, 26000.0}) {
    sarnovi::synth::HumOptions opt;
    opt.amplitude = amplitude;
    auto hum = sarnovi::synth::hummed_melody(sarnovi::synth::default_melody(), opt);
    auto p = make8k();
    ASSERT_EQ(pitch_do(p.get(), hum.pcm.data(), static_cast<int64_t>(hum.pcm.size())), 0);
    int inside = 0, voiced = 0, good = 0;
    for (int t = 0; t < p->frame_count; ++t) {
      // Frame t spans samples 80 t .. 80 t + 239; the truth at its centre
      // (sample 80 t + 120) is f0[t + 1]. Keep frames whose whole window lies
      // within one note, clear of note changes by 20 ms.
      const size_t c = static_cast<size_t>(t) + 1;
      if (c + 3 >= hum.f0.size() || c < 3) continue;
      bool steady = true;
      for (size_t u = c - 3; u <= c + 3; ++u) {
        if (hum.f0[u] <= 0.0 || std::fabs(hum.f0[u] / hum.f0[c] - 1.0) > 0.02) steady = false;
      }
      if (!steady) continue;
      ++inside;
      const double est = p->contour[t];
      if (est > 2.0) {
        ++voiced;
        if (std::fabs(est / hum.f0[c] - 1.0) < 0.01) ++good;
      }
    }
    ASSERT_GT(inside, 500) << amplitude;
    EXPECT_GE(voiced, inside * 97 / 100) << amplitude;
    EXPECT_EQ(good, voiced) << amplitude;
  }
}

// Pauses between phrases come out unvoiced.
TEST(PitchDo, PausesAreUnvoiced) {
  auto hum = sarnovi::synth::hummed_melody(sarnovi::synth::default_melody());
  auto p = make8k();
  ASSERT_EQ(pitch_do(p.get(), hum.pcm.data(), static_cast<int64_t>(hum.pcm.size())), 0);
  for (size_t ph = 0; ph + 1 < hum.phrase_end_s.size(); ++ph) {
    // Frames entirely inside the pause, 40 ms clear of both edges.
    const int first = static_cast<int>((hum.phrase_end_s[ph] + 0.04) * 100.0);
    const int last = static_cast<int>((hum.phrase_start_s[ph + 1] - 0.04) * 100.0) - 3;
    for (int t = first; t <= last; ++t) EXPECT_EQ(p->contour[t], 1.0f) << t;
  }
}

}  // namespace

namespace {

uint64_t fnv1a(const void* p, size_t n, uint64_t h) {
  const auto* c = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    h ^= c[i];
    h *= 1099511628211ull;
  }
  return h;
}

// Change detector, made by this code (not an independent oracle): the bits
// of the tracker's contour and of the shaped phrases of the default melody at
// three levels. The same value came out of x86-64 (g++ 12, clang 14) and of
// aarch64 and armhf builds run under qemu; a change means the records
// changed.
TEST(PitchGolden, ContourAndShapedPhrasesUnchanged) {
  uint64_t total = 1469598103934665603ull;
  for (double amp : {3000.0, 12000.0, 30000.0}) {
    sarnovi::synth::HumOptions o;
    o.amplitude = amp;
    auto hum = sarnovi::synth::hummed_melody(sarnovi::synth::default_melody(), o);
    auto p = make8k();
    ASSERT_EQ(pitch_do(p.get(), hum.pcm.data(), static_cast<int64_t>(hum.pcm.size())), 0);
    const uint64_t hc = fnv1a(p->contour, sizeof(float) * static_cast<size_t>(p->frame_count),
                              1469598103934665603ull);
    std::vector<float> c(static_cast<size_t>(p->frame_count));
    for (int t = 0; t < p->frame_count; ++t) c[t] = p->contour[t] > 2.0 ? p->contour[t] : 0.0f;
    uint64_t hr = 1469598103934665603ull;
    for (double s : hum.phrase_start_s) {
      int first = static_cast<int>(s * 100) - 10;
      if (first < 0) first = 0;
      std::vector<float> v(c.begin() + first, c.end());
      int32_t n = static_cast<int32_t>(v.size());
      if (n > 700) n = 700;
      float* vp = v.data();
      SMedianFilter(vp, n);
      testDoubleHalfTune(vp, n);
      RemoveTailSil(vp, n);
      SProcessQuery(vp, n);
      SMedianFilter(vp, n);
      if (n > 130) n = 130;
      if (n > 9) hr = fnv1a(vp, sizeof(float) * static_cast<size_t>(n), hr);
    }
    total = fnv1a(&hc, sizeof hc, total);
    total = fnv1a(&hr, sizeof hr, total);
  }
  EXPECT_EQ(total, 0x6a61a05e202a8557ull);
}

}  // namespace
