// aflibConverter: filter tables, derived figures and conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pcm/converter_rows.h"
#include "pcm/pcm.h"
#include "pcm/pcm_internal.h"
#include "tests/pcm/pcm_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/synth.h"

namespace {

TEST(FilterTable, ListedRows) {
  struct Row {
    int index, value;
  } rows[] = {{0, 32767},   {1, 32766},  {2, 32764},   {3, 32760}, {128, 22226}, {256, 3180},
              {512, -2096}, {768, 1007}, {1024, -322}, {1280, 56}, {1535, -1}};
  for (const Row& r : rows) EXPECT_EQ(SMALL_FILTER_IMP[r.index], r.value) << r.index;
}

TEST(FilterTable, ZeroCrossingsOfTheCutoff) {
  // Indices where "value > 0" changes: near every 256 / 0.9 = 284.4 points.
  std::vector<int> changes;
  for (int i = 1; i < 1536; ++i) {
    if ((SMALL_FILTER_IMP[i] > 0) != (SMALL_FILTER_IMP[i - 1] > 0)) changes.push_back(i);
  }
  EXPECT_EQ(changes, (std::vector<int>{285, 569, 854, 1139, 1419}));
  for (size_t k = 0; k < changes.size(); ++k) {
    EXPECT_NEAR(changes[k], 256.0 * (k + 1) / 0.9, 4.0) << k;
  }
}

TEST(FilterTable, DifferenceTable) {
  for (int i = 0; i < 1535; ++i) {
    ASSERT_EQ(SMALL_FILTER_IMPD[i], SMALL_FILTER_IMP[i + 1] - SMALL_FILTER_IMP[i]) << i;
  }
  EXPECT_EQ(SMALL_FILTER_IMPD[1535], -SMALL_FILTER_IMP[1535]);
  EXPECT_EQ(LARGE_FILTER_IMP[0], 32767);
}

TEST(DerivedFigures, MarginGainAndSteps) {
  struct Case {
    double factor;
    int xoff, gain, tableStep, chunk;
    uint32_t positionStep;
  } cases[] = {
      {8000.0 / 44100.0, 48, 2381, 5944, 743, 180634},
      {8000.0 / 16000.0, 24, 6564, 16384, 2048, 65536},
      {1.0, 17, 13128, 32768, 4096, 32768},
      {2.0, 17, 13128, 32768, 8192, 16384},
      {8000.0 / 300000.0, 272, 350, 874, 109, 1228800},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sarnovi::pcm::history_margin(c.factor, 13), c.xoff) << c.factor;
    EXPECT_EQ(sarnovi::pcm::filter_gain(sarnovi::pcm::volume_gain(1.0), c.factor), c.gain)
        << c.factor;
    EXPECT_EQ(sarnovi::pcm::table_step(c.factor), c.tableStep) << c.factor;
    EXPECT_EQ(sarnovi::pcm::output_chunk_size(c.factor), c.chunk) << c.factor;
    EXPECT_EQ(sarnovi::pcm::position_step(c.factor), c.positionStep) << c.factor;
  }
  // Tiny or absent factors saturate the margin, so the refusal always holds.
  EXPECT_EQ(sarnovi::pcm::history_margin(1e-9, 13), 65535);
  EXPECT_EQ(sarnovi::pcm::history_margin(0.0, 13), 65535);
}

struct Converted {
  std::vector<int16_t> out;
  int32_t consumed;
  int32_t produced;
};

// As the rate-conversion stage calls it: one call over the whole input.
Converted convert(const std::vector<int16_t>& in, double factor, int32_t outCount = -1,
                  double volume = 1.0) {
  aflibConverter c(true, false, true);
  c.initialize(factor, 1, volume);
  if (outCount < 0) outCount = static_cast<int32_t>(factor * static_cast<double>(in.size()));
  Converted r;
  r.out.assign(static_cast<size_t>(outCount) + 2, 12345);
  r.consumed = static_cast<int32_t>(in.size());
  r.produced = c.resample(r.consumed, outCount, in.data(), r.out.data());
  return r;
}

// Frequency from the number of rising zero crossings over the interval
// between the first and the last one.
double zero_crossing_hz(const std::vector<int16_t>& s, size_t from, size_t to, double rate) {
  std::vector<double> t;
  for (size_t i = from + 1; i < to; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) t.push_back(i - 1 + s[i - 1] / double(s[i - 1] - s[i]));
  }
  return (t.size() - 1) / ((t.back() - t.front()) / rate);
}

double peak(const std::vector<int16_t>& s, size_t from, size_t to) {
  int p = 0;
  for (size_t i = from; i < to; ++i) p = std::max(p, std::abs(static_cast<int>(s[i])));
  return p;
}

TEST(Converter, ElevenThousandSamplesAt44100) {
  std::vector<int16_t> in = sarnovi::synth::music_like(0.25, 44100.0, 3);
  ASSERT_EQ(in.size(), 11025u);
  Converted r = convert(in, 8000.0 / 44100.0);
  EXPECT_EQ(r.produced, 2000);
  EXPECT_EQ(r.consumed, 11025);
  EXPECT_EQ(r.out[2000], 12345) << "nothing written past the output count";
}

TEST(Converter, ToneKeepsItsFrequencyAtAbout089OfItsAmplitude) {
  struct Case {
    double rate;
  } cases[] = {{44100.0}, {16000.0}, {22050.0}, {300000.0}, {1000000.0}, {4000.0}, {8000.0}};
  for (const Case& c : cases) {
    const size_t n = static_cast<size_t>(c.rate);  // one second
    std::vector<int16_t> in = sarnovi::synth::tone(440.0, 10000.0, n, c.rate);
    Converted r = convert(in, 8000.0 / c.rate);
    ASSERT_EQ(r.produced, 8000) << c.rate;
    // Away from the start and the end, where the filter reaches past the input.
    EXPECT_NEAR(zero_crossing_hz(r.out, 400, 7600, 8000.0), 440.0, 0.05) << c.rate;
    const double amp = peak(r.out, 400, 7600) / 10000.0;
    EXPECT_NEAR(amp, 0.89, 0.01) << c.rate;
  }
}

TEST(Converter, FactorOneCentresTheFilterOnEachInputSample) {
  // Impulse at sample 100: output k is the filter centred on input k, so the
  // response is T[256 |k - 100|] scaled by the gain, with no delay.
  std::vector<int16_t> in(300, 0);
  in[100] = 10000;
  Converted r = convert(in, 1.0);
  ASSERT_EQ(r.produced, 300);
  for (int k = 0; k < 300; ++k) {
    const int d = std::abs(k - 100);
    int expect = 0;
    if (d <= 5) {
      int32_t t = SMALL_FILTER_IMP[256 * d] * 10000;
      if (t & 8192) t += 8192;
      t >>= 14;
      expect = static_cast<int>((static_cast<int64_t>(t >> 2) * 13128 + 4096) >> 13);
    }
    EXPECT_EQ(r.out[k], expect) << k;
  }
  EXPECT_NEAR(r.out[100], 10000 * 0.8012, 2.0);  // 13128 / 16384 at the centre
}

TEST(Converter, OutputCountZeroWritesNothing) {
  std::vector<int16_t> in(1000, 500);
  Converted r = convert(in, 8000.0 / 44100.0, 0);
  EXPECT_EQ(r.produced, 0);
  EXPECT_EQ(r.out[0], 12345);
}

TEST(Converter, ReadsZerosPastTheFinalInputSample) {
  // The same input alone and followed by silence must give the same output:
  // past its end the filter sees zeros, not older input left in the history.
  for (double rate : {44100.0, 16000.0, 8000.0, 6000.0}) {
    std::vector<int16_t> in = sarnovi::synth::music_like(1.0, rate, 11);
    in.resize(static_cast<size_t>(rate * 0.9) + 7);
    std::vector<int16_t> padded = in;
    padded.resize(in.size() + 3000, 0);
    const double f = 8000.0 / rate;
    Converted a = convert(in, f);
    Converted b = convert(padded, f, a.produced);
    ASSERT_EQ(a.produced, b.produced);
    EXPECT_EQ(a.out, b.out) << rate;
  }
}

TEST(Converter, ChannelsArePlanarAndIndependent) {
  std::vector<int16_t> l = sarnovi::synth::music_like(0.5, 44100.0, 1);
  std::vector<int16_t> r = sarnovi::synth::tone(1000.0, 7000.0, l.size(), 44100.0);
  std::vector<int16_t> planar = l;
  planar.insert(planar.end(), r.begin(), r.end());
  const double f = 8000.0 / 44100.0;
  const int32_t outCount = static_cast<int32_t>(f * l.size());
  aflibConverter c(true, false, true);
  c.initialize(f, 2, 1.0);
  std::vector<int16_t> out(2 * static_cast<size_t>(outCount));
  int32_t inCount = static_cast<int32_t>(l.size());
  ASSERT_EQ(c.resample(inCount, outCount, planar.data(), out.data()), outCount);
  std::vector<int16_t> first(out.begin(), out.begin() + outCount);
  std::vector<int16_t> second(out.begin() + outCount, out.end());
  Converted lr = convert(l, f);
  EXPECT_EQ(first, std::vector<int16_t>(lr.out.begin(), lr.out.begin() + outCount));
  Converted rr = convert(r, f);
  EXPECT_EQ(second, std::vector<int16_t>(rr.out.begin(), rr.out.begin() + outCount));
}

TEST(Converter, ClampsTo16Bits) {
  // Volume 2 doubles the gain: a square wave of +-30000 overshoots and is
  // clamped to the 16-bit bounds in its flat parts.
  std::vector<int16_t> in(16000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = (i / 400) % 2 ? -30000 : 30000;
  Converted r = convert(in, 0.5, -1, 2.0);
  int hi = 0, lo = 0;
  for (int32_t i = 0; i < r.produced; ++i) {
    hi += r.out[i] == 32767;
    lo += r.out[i] == -32768;
  }
  EXPECT_GT(hi, 3000);
  EXPECT_GT(lo, 3000);
  // Full-scale input at the original level: nothing overflows on the way.
  std::vector<int16_t> low(44100, -32768);
  Converted m = convert(low, 8000.0 / 44100.0);
  EXPECT_NEAR(m.out[4000], -32768 * 0.89, 0.01 * 32768);
}

TEST(Converter, DownConvertedSamplesDoNotDependOnTheOutputCount) {
  // The first outputs of a conversion are the same however many are asked
  // for. A short request forms the filter's coefficient rows as outputs reach
  // them, a request for more outputs than there are table starts forms them
  // all at once, and rates with a whole number of input samples per output
  // (16 and 48 kHz) take a single row: every way must give the same samples.
  for (double rate : {44100.0, 22050.0, 11025.0, 16000.0, 48000.0, 96000.0, 300000.0}) {
    const std::vector<int16_t> in = sarnovi::synth::music_like(2.0, rate, 5, 32000.0);
    const double f = 8000.0 / rate;
    const Converted full = convert(in, f);
    ASSERT_EQ(full.produced, 16000) << rate;
    for (int32_t count : {1, 37, 1000}) {
      const Converted part = convert(in, f, count);
      ASSERT_EQ(part.produced, count) << rate;
      EXPECT_TRUE(std::equal(part.out.begin(), part.out.begin() + count, full.out.begin()))
          << rate << " " << count;
    }
  }
}

TEST(Converter, RefusesFactorsTooSmallForTheHistory) {
  std::vector<int16_t> in(5000, 100);
  sarnovi::test::StdoutCapture out;
  try {
    convert(in, 0.002);
    FAIL() << "no error raised";
  } catch (const OnePrintError& e) {
    EXPECT_EQ(e.message, "IBUFFSIZE (or factor) is too small");
    EXPECT_EQ(e.code, -1);
  }
  // Xoff = 7 / 0.002 + 10 = 3510.
  EXPECT_EQ(out.finish(), "IBUFFERSIZE: 4096 < 2*Xoff: 7020\n");
}

TEST(Converter, NoProgressFailsInsteadOfLooping) {
  // 2.25 MHz to 8000 Hz: Xoff 1978 still passes the margin check, but the
  // output chunk of 14 samples has no room left after 2 x Xoff x factor.
  std::vector<int16_t> in(20000, 100);
  const double f = 8000.0 / 2250000.0;
  EXPECT_EQ(sarnovi::pcm::history_margin(f, 13), 1978);
  EXPECT_EQ(convert(in, f).produced, -1);
}

TEST(Converter, LinearPathInterpolatesNeighbours) {
  std::vector<int16_t> ramp(2000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 10);
  for (double f : {0.5, 1.0, 2.0}) {
    aflibConverter c(true, true, false);
    c.initialize(f, 1, 1.0);
    const int32_t outCount = static_cast<int32_t>(f * 1000);
    std::vector<int16_t> out(outCount);
    int32_t inCount = static_cast<int32_t>(ramp.size());
    ASSERT_EQ(c.resampleFast(inCount, outCount, ramp.data(), out.data()), outCount) << f;
    for (int32_t k = 0; k < outCount; ++k) ASSERT_EQ(out[k], 10.0 * k / f) << f << " " << k;
  }
}

// The linear path keeps a margin of 10 samples, the filter path one that
// depends on the factor (48 at 8000/44100): a call on the other path than the
// previous call's starts afresh, so it gives what a fresh converter gives
// (under ASan, continuing the old position read before the history's start).
TEST(Converter, SwitchingPathsStartsAfresh) {
  const std::vector<int16_t> in = sarnovi::synth::music_like(0.5, 44100.0, 4);
  const double f = 8000.0 / 44100.0;
  const int32_t outCount = 2000;
  auto run = [&](aflibConverter& c, bool fast, std::vector<int16_t>& out) {
    int32_t inCount = static_cast<int32_t>(in.size());
    out.assign(outCount, 0);
    return fast ? c.resampleFast(inCount, outCount, in.data(), out.data())
                : c.resample(inCount, outCount, in.data(), out.data());
  };
  for (bool fast_first : {true, false}) {
    aflibConverter mixed(true, true, false), fresh(true, true, false);
    mixed.initialize(f, 1, 1.0);
    fresh.initialize(f, 1, 1.0);
    std::vector<int16_t> a, b;
    ASSERT_GT(run(mixed, fast_first, a), 0);
    ASSERT_GT(run(mixed, fast_first, a), 0);  // the same path again continues
    const int32_t n = run(mixed, !fast_first, a);
    EXPECT_EQ(run(fresh, !fast_first, b), n);
    EXPECT_EQ(a, b) << (fast_first ? "linear, then filter" : "filter, then linear");
  }
}

// The coefficient rows (converter_rows.cpp) against the plain kernels SrcUD
// and FilterUD, conversion by conversion: rates with a phase that moves and
// with a whole number of input samples per output, with and without
// coefficient interpolation, volumes that clamp, several calls on one object
// (the history and position carried over), and input that is music, noise
// over the whole 16-bit range, a square at the extremes or sparse impulses.
class ConverterPaths : public ::testing::Test {
 protected:
  void TearDown() override { sarnovi::pcm::g_converter_rows = true; }

  // Planar stereo through one converter in the given call sizes; every
  // call's outputs and consumed counts, in order.
  static std::vector<int32_t> run(bool rows, const std::vector<int16_t>& in, double factor,
                                  bool interpolate, double volume,
                                  const std::vector<int32_t>& calls) {
    sarnovi::pcm::g_converter_rows = rows;
    aflibConverter c(true, false, interpolate);
    c.initialize(factor, 2, volume);
    std::vector<int32_t> got;
    size_t at = 0;
    for (int32_t n : calls) {
      std::vector<int16_t> planar(2 * static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) {
        planar[static_cast<size_t>(i)] = in[at + static_cast<size_t>(i)];
        planar[static_cast<size_t>(n + i)] =
            static_cast<int16_t>(-std::max<int>(in[at + static_cast<size_t>(i)], -32767));
      }
      at += static_cast<size_t>(n);
      const int32_t outCount = static_cast<int32_t>(factor * n);
      std::vector<int16_t> out(2 * static_cast<size_t>(outCount));
      int32_t inCount = n;
      const int32_t produced = c.resample(inCount, outCount, planar.data(), out.data());
      got.push_back(produced);
      got.push_back(inCount);
      got.insert(got.end(), out.begin(), out.end());
    }
    return got;
  }
};

TEST_F(ConverterPaths, RowsGiveThePlainKernelsSamples) {
  const double rates[] = {44100.0, 48000.0, 16000.0, 11025.0,  22050.0, 32000.0,
                          96000.0, 37123.0, 8001.0,  192000.0, 300000.0};
  for (double rate : rates) {
    const double f = 8000.0 / rate;
    const size_t n = static_cast<size_t>(rate * 0.6);
    std::vector<std::vector<int16_t>> inputs;
    inputs.push_back(sarnovi::synth::music_like(0.6, rate, 9, 30000.0));
    inputs.push_back(sarnovi::synth::full_scale_noise(n, 5));
    std::vector<int16_t> square(n), sparse(n, 0);
    for (size_t i = 0; i < n; ++i) square[i] = (i / 7) % 2 ? 32767 : -32768;
    for (size_t i = 0; i < n; i += 613) sparse[i] = i % 2 ? -32768 : 32767;
    inputs.push_back(square);
    inputs.push_back(sparse);
    const int32_t whole = static_cast<int32_t>(n);
    const std::vector<std::vector<int32_t>> call_sets = {{whole},
                                                         {whole / 3, 1, whole - whole / 3 - 1}};
    for (size_t kind = 0; kind < inputs.size(); ++kind)
      for (bool interpolate : {true, false})
        for (double volume : {1.0, 3.7})
          for (const auto& calls : call_sets) {
            const auto rows = run(true, inputs[kind], f, interpolate, volume, calls);
            const auto plain = run(false, inputs[kind], f, interpolate, volume, calls);
            ASSERT_EQ(rows, plain)
                << rate << " Hz, input " << kind << ", interpolate " << interpolate << ", volume "
                << volume << ", " << calls.size() << " calls";
          }
  }
}

}  // namespace
