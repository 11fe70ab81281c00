// Conditioning chain: entries, byte order, channel check, down-mix, silence trim.
#include <gtest/gtest.h>

#include <cmath>

#include "pcm/pcm.h"
#include "tests/pcm/pcm_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/synth.h"

namespace {

using sarnovi::test::Buffer;

TEST(Preprocessing, MonoAt8000IsConditionedInPlace) {
  std::vector<int16_t> in = sarnovi::synth::tone(440.0, 1000.0, 8000, 8000.0);
  Buffer b(in);
  unsigned char* const before = b.p;
  uint32_t count = 8000, rate = 8000;
  short channels = 1;
  ASSERT_EQ(preprocessing(b.p, count, rate, 2, channels, true, 8000), 0);
  EXPECT_EQ(b.p, before);
  EXPECT_EQ(count, 8000u);
  EXPECT_EQ(rate, 8000u);
  EXPECT_EQ(channels, 1);
  // Short input: no DC correction; the level is raised to full scale.
  std::vector<int16_t> out = b.samples(count);
  int peak = 0;
  for (int16_t s : out) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_EQ(peak, 32767);
}

TEST(Preprocessing, RefusalsAndStatusCodes) {
  struct Case {
    const char* what;
    uint32_t count, rate;
    short width, channels;
    bool littleEndian;
    int expected;
  } cases[] = {
      {"count 0", 0, 8000, 2, 1, true, -1},
      {"negative width", 100, 8000, -1, 1, true, -1},
      {"rate 0", 100, 0, 2, 1, true, -1},
      {"rate 0, big-endian", 100, 0, 2, 2, false, -1},
      {"three channels", 100, 8000, 2, 3, true, -3},
      {"three channels, big-endian", 100, 8000, 2, 3, false, -3},
      {"no channels", 100, 8000, 2, 0, false, -3},
      {"negative channels", 100, 8000, 2, -2, false, -3},
  };
  for (const Case& c : cases) {
    for (auto entry : {preprocessing, preprocessing_db}) {
      std::vector<int16_t> in(300, 1234);
      Buffer b(in);
      unsigned char* const before = b.p;
      uint32_t count = c.count, rate = c.rate;
      short channels = c.channels;
      sarnovi::test::StdoutCapture quiet;
      EXPECT_EQ(entry(b.p, count, rate, c.width, channels, c.littleEndian, 8000), c.expected)
          << c.what;
      quiet.finish();
      // Refused before any stage replaced or changed the buffer.
      EXPECT_EQ(b.p, before) << c.what;
      EXPECT_EQ(b.samples(300), in) << c.what;
      EXPECT_EQ(channels, c.channels) << c.what;
    }
  }
  unsigned char* none = nullptr;
  uint32_t count = 10, rate = 8000;
  short channels = 1;
  EXPECT_EQ(preprocessing(none, count, rate, 2, channels, true, 8000), -1);
}

TEST(ByteOrder, HighByteFirstBecomesHostOrder) {
  // Bytes 12 34 | 80 00 | FF FE: values 0x1234, -32768, -2 when the first byte is high.
  unsigned char* buf = new unsigned char[6]{0x12, 0x34, 0x80, 0x00, 0xFF, 0xFE};
  bool le = false;
  ASSERT_EQ(AdjustByteOrder(buf, 3, 8000, 2, 1, le), 0);
  EXPECT_EQ(sarnovi::test::read_buffer(buf, 3), (std::vector<int16_t>{0x1234, -32768, -2}));
  // Flag true: a plain little-endian copy of the same bytes.
  bool host = true;
  ASSERT_EQ(AdjustByteOrder(buf, 3, 8000, 2, 1, host), 0);
  EXPECT_EQ(sarnovi::test::read_buffer(buf, 3), (std::vector<int16_t>{0x1234, -32768, -2}));
  // Stereo swaps count x 2 values.
  delete[] buf;
  buf = new unsigned char[8]{0x00, 0x01, 0x01, 0x00, 0x7F, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(AdjustByteOrder(buf, 2, 8000, 2, 2, le), 0);
  EXPECT_EQ(sarnovi::test::read_buffer(buf, 4), (std::vector<int16_t>{1, 256, 32767, -1}));
  // Other channel counts: left as they are.
  unsigned char* const same = buf;
  EXPECT_EQ(AdjustByteOrder(buf, 1, 8000, 2, 3, le), 0);
  EXPECT_EQ(buf, same);
  delete[] buf;
  unsigned char* none = nullptr;
  EXPECT_EQ(AdjustByteOrder(none, 1, 8000, 2, 1, le), -1);
}

TEST(ByteOrder, BigEndianStereoThroughTheChain) {
  // 8000 Hz stereo, high byte first: L = 1000, R = 3000 in every frame.
  const int frames = 100;
  std::vector<unsigned char> bytes;
  for (int i = 0; i < frames; ++i) {
    for (int v : {1000, 3000}) {
      bytes.push_back(static_cast<unsigned char>(v >> 8));
      bytes.push_back(static_cast<unsigned char>(v & 0xFF));
    }
  }
  unsigned char* buf = new unsigned char[bytes.size()];
  std::memcpy(buf, bytes.data(), bytes.size());
  uint32_t count = frames, rate = 8000;
  short channels = 2;
  ASSERT_EQ(preprocessing(buf, count, rate, 2, channels, false, 8000), 0);
  EXPECT_EQ(count, static_cast<uint32_t>(frames));
  EXPECT_EQ(channels, 1);
  // (1000 + 3000) / 2 = 2000 everywhere, normalised to 32767.
  EXPECT_EQ(sarnovi::test::read_buffer(buf, count), sarnovi::test::constant(frames, 32767));
  delete[] buf;
}

TEST(DownMix, CorrelationOfKnownSignals) {
  std::vector<int16_t> l = sarnovi::synth::tone(300.0, 8000.0, 800, 8000.0);
  std::vector<int16_t> neg(l.size()), zero(l.size(), 0),
      quad = sarnovi::synth::tone(1000.0, 8000.0, 800, 8000.0);
  for (size_t i = 0; i < l.size(); ++i) neg[i] = static_cast<int16_t>(-l[i]);
  auto corr = [](const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    std::vector<int16_t> s = sarnovi::synth::interleave(a, b);
    return GetCrossCorrelation(s.data(), static_cast<uint32_t>(a.size()), 8000, 2, 2);
  };
  EXPECT_DOUBLE_EQ(corr(l, l), 1.0);
  EXPECT_DOUBLE_EQ(corr(l, neg), -1.0);
  EXPECT_NEAR(corr(l, quad), 0.0, 1e-3);  // different whole-cycle tones
  EXPECT_TRUE(std::isnan(corr(l, zero)));
  EXPECT_TRUE(std::isnan(corr(zero, zero)));
  EXPECT_TRUE(std::isnan(GetCrossCorrelation(l.data(), 0, 8000, 2, 2)));
}

TEST(DownMix, ChoosesDifferenceOnlyForOppositePhase) {
  std::vector<int16_t> l = sarnovi::synth::tone(300.0, 9000.0, 800, 8000.0);
  l[0] = 3;  // odd values check truncation toward zero
  l[1] = -3;
  std::vector<int16_t> neg(l.size()), zero(l.size(), 0), nearly(l.size());
  sarnovi::synth::Lcg rng(5);
  for (size_t i = 0; i < l.size(); ++i) {
    neg[i] = static_cast<int16_t>(-l[i]);
    // Opposite phase plus noise: correlation about -0.97, above the bound.
    nearly[i] = static_cast<int16_t>(-l[i] + 2800.0 * rng.symmetric());
  }
  struct Case {
    const char* what;
    const std::vector<int16_t>& r;
    bool difference;
  } cases[] = {
      {"same signal", l, false},
      {"negated right", neg, true},
      {"silent right", zero, false},
      {"correlation about -0.97", nearly, false},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> s = sarnovi::synth::interleave(l, c.r);
    const double corr = GetCrossCorrelation(s.data(), 800, 8000, 2, 2);
    if (c.r == nearly) {
      EXPECT_GT(corr, -0.98) << c.what;
      EXPECT_LT(corr, -0.9) << c.what;
    }
    Buffer b(s);
    short channels = 2;
    ASSERT_EQ(Stereo2Mono(b.p, 800, 8000, 2, channels), 0) << c.what;
    EXPECT_EQ(channels, 1);
    std::vector<int16_t> out = b.samples(800);
    for (size_t i = 0; i < 800; ++i) {
      const int expect = c.difference ? (l[i] - c.r[i]) / 2 : (l[i] + c.r[i]) / 2;
      ASSERT_EQ(out[i], expect) << c.what << " at " << i;
    }
    if (c.difference) {
      EXPECT_EQ(out, l) << "negated right gives the left channel back";
    }
  }
  EXPECT_EQ(sarnovi::synth::interleave(l, zero).size(), 1600u);
  std::vector<int16_t> s = sarnovi::synth::interleave(l, zero);
  Buffer b(s);
  short channels = 2;
  ASSERT_EQ(LPlusR(b.p, 800, 8000, 2, channels), 0);
  EXPECT_EQ(b.samples(2)[0], 1);   //  3 / 2
  EXPECT_EQ(b.samples(2)[1], -1);  // -3 / 2 truncates toward zero
  EXPECT_EQ(LPlusR(b.p, 800, 8000, 2, channels), -1) << "mono input";
  EXPECT_EQ(LMinusR(b.p, 800, 8000, 2, channels), -1) << "mono input";
}

TEST(DownMix, FullScaleStereoStaysInRange) {
  struct Case {
    int16_t l, r, expect;
  } cases[] = {
      {-32768, -32768, -32768},
      {32767, 32767, 32767},
      {32767, -32768, 32767},   // opposite
      {-32768, 32767, -32767},  // opposite
  };
  for (const Case& c : cases) {
    std::vector<int16_t> s;
    for (int i = 0; i < 1000; ++i) {
      s.push_back(c.l);
      s.push_back(c.r);
    }
    Buffer b(s);
    short channels = 2;
    ASSERT_EQ(Stereo2Mono(b.p, 1000, 8000, 2, channels), 0);
    EXPECT_EQ(b.samples(1000), sarnovi::test::constant(1000, c.expect)) << c.l << " " << c.r;
  }
}

// 8000 Hz: silence windows of 44 samples.
std::vector<int16_t> with_loud(size_t n, std::vector<std::pair<size_t, size_t>> ranges, int16_t v) {
  std::vector<int16_t> s(n, 0);
  for (auto [a, b] : ranges)
    for (size_t i = a; i < b; ++i) s[i] = v;
  return s;
}

TEST(SilenceTrim, WindowRules) {
  struct Case {
    const char* what;
    std::vector<int16_t> in;
    uint32_t start, count;
  } cases[] = {
      {"all silent", std::vector<int16_t>(440, 10), 0, 0},
      {"shorter than a window", std::vector<int16_t>(43, 20000), 0, 0},
      // Window [132, 176) is loud: kept from 132 to one sample past it.
      {"one loud window", with_loud(440, {{132, 176}}, 100), 132, 45},
      // The last window is loud: nothing past the end to keep.
      {"loud at the end", with_loud(440, {{396, 440}}, 100), 396, 44},
      // A mean of exactly 40 is not above the threshold.
      {"threshold is strict", with_loud(440, {{0, 44}, {88, 132}}, 40), 0, 0},
      {"just above", with_loud(440, {{88, 132}}, 41), 88, 45},
      // 450 samples: the forward windows start at 0, the backward ones at
      // the end ([406, 450), ..., [10, 54)); the 20 loud samples at 10..29
      // make both [0, 44) and [10, 54) loud (mean 45.5 > 40).
      {"backward windows align with the end", with_loud(450, {{10, 30}}, 100), 0, 55},
      // The trailing 10 samples are never tested by the forward scan.
      {"loud tail shorter than a window", with_loud(450, {{440, 450}}, 30000), 450, 0},
      // -32768 counts as 32768, the sum of 44 of them fits 32 bits.
      {"negative full scale", with_loud(88, {{44, 88}}, -32768), 44, 44},
  };
  for (const Case& c : cases) {
    Buffer b(c.in);
    uint32_t count = static_cast<uint32_t>(c.in.size());
    ASSERT_EQ(RemoveSilence(b.p, count, 8000, 2, 1, 40.0, 40.0), 0) << c.what;
    ASSERT_EQ(count, c.count) << c.what;
    std::vector<int16_t> expect(c.in.begin() + std::min<size_t>(c.start, c.in.size()),
                                c.in.begin() + std::min<size_t>(c.start + c.count, c.in.size()));
    EXPECT_EQ(b.samples(count), expect) << c.what;
  }
}

TEST(SilenceTrim, WindowLengthFollowsTheRate) {
  // 44100 Hz: 242-sample windows. One loud window at [484, 726).
  Buffer b(with_loud(2420, {{484, 726}}, 500));
  uint32_t count = 2420;
  ASSERT_EQ(RemoveSilence(b.p, count, 44100, 2, 1, 40.0, 40.0), 0);
  EXPECT_EQ(count, 243u);
  // Below 182 Hz the window has no sample: refused, nothing changed.
  for (uint32_t rate : {0u, 1u, 181u}) {
    Buffer s(std::vector<int16_t>(100, 1000));
    unsigned char* const before = s.p;
    uint32_t n = 100;
    EXPECT_EQ(RemoveSilence(s.p, n, rate, 2, 1, 40.0, 40.0), -1) << rate;
    EXPECT_EQ(n, 100u);
    EXPECT_EQ(s.p, before);
  }
  Buffer one(with_loud(10, {{3, 4}}, 1000));
  uint32_t n = 10;
  ASSERT_EQ(RemoveSilence(one.p, n, 182, 2, 1, 40.0, 40.0), 0);  // a window of 1 sample
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(one.samples(2), (std::vector<int16_t>{1000, 0}));
}

TEST(SilenceTrim, PreprocessingDbTrimsAndSaysSo) {
  std::vector<int16_t> in = with_loud(8000, {{800, 1600}}, 0);
  std::vector<int16_t> t = sarnovi::synth::tone(500.0, 3000.0, 800, 8000.0);
  std::copy(t.begin(), t.end(), in.begin() + 880);
  Buffer b(in);
  uint32_t count = 8000, rate = 8000;
  short channels = 1;
  sarnovi::test::StdoutCapture out;
  ASSERT_EQ(preprocessing_db(b.p, count, rate, 2, channels, true, 8000), 0);
  EXPECT_EQ(out.finish(), "remove silence\n");
  EXPECT_GT(count, 700u);
  EXPECT_LT(count, 900u);

  Buffer quiet(std::vector<int16_t>(8000, 3));
  count = 8000;
  sarnovi::test::StdoutCapture out2;
  EXPECT_EQ(preprocessing_db(quiet.p, count, rate, 2, channels, true, 8000), 0);
  out2.finish();
  EXPECT_EQ(count, 0u) << "all-silent audio is not an error";

  Buffer low(std::vector<int16_t>(100, 3000));
  count = 100;
  uint32_t lowRate = 150;
  sarnovi::test::StdoutCapture out3;
  EXPECT_EQ(preprocessing_db(low.p, count, lowRate, 2, channels, true, 8000), -1);
  out3.finish();
}

TEST(ResampleEntry, ArgumentsAndFrameCounts) {
  struct Case {
    const char* what;
    int32_t bytes, rate, channels;
    uint8_t flag;
    int32_t expected;
  } cases[] = {
      {"7 bytes of stereo: 1 frame", 7, 8000, 2, 1, 1},
      {"4000 bytes of stereo: 1000 frames", 4000, 8000, 2, 1, 1000},
      {"4000 bytes of mono", 4000, 8000, 1, 1, 2000},
      {"big-endian", 4000, 8000, 1, 0, 2000},
      {"3 bytes of stereo: no frame", 3, 8000, 2, 1, 0},
      {"no bytes", 0, 8000, 1, 1, 0},
      {"negative bytes", -4, 8000, 1, 1, 0},
      {"negative rate", 4000, -1, 1, 1, 0},
      {"rate 0", 4000, 0, 1, 1, 0},
      {"three channels", 4000, 8000, 3, 1, 0},
      {"flag 2", 4000, 8000, 1, 2, 0},
      {"44100 Hz mono", 88200, 44100, 1, 1, 8000},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> in = sarnovi::synth::tone(700.0, 5000.0, 44100, 8000.0);
    Buffer b(in);
    EXPECT_EQ(resample(b.p, c.bytes, c.rate, c.channels, c.flag), c.expected) << c.what;
  }
  unsigned char* none = nullptr;
  EXPECT_EQ(resample(none, 4000, 8000, 1, 1), 0);
}

TEST(Preprocessing, ConvertsTo8000AndSetsTheRate) {
  std::vector<int16_t> in = sarnovi::synth::tone(440.0, 10000.0, 44100, 44100.0);
  Buffer b(in);
  uint32_t count = 44100, rate = 44100;
  short channels = 1;
  ASSERT_EQ(preprocessing(b.p, count, rate, 2, channels, true, 8000), 0);
  EXPECT_EQ(count, 8000u);
  EXPECT_EQ(rate, 8000u);
}

TEST(Preprocessing, FrameCapIsComputedIn64Bits) {
  // 119305 x 36000 wraps to 12704 in 32 bits: a 20000-frame buffer would be
  // cut to 12704 frames. In 64 bits the cap (4.3e9) leaves it whole.
  const uint32_t frames = 20000;
  Buffer b(sarnovi::synth::tone(440.0, 8000.0, frames, 119305.0));
  uint32_t count = frames, rate = 119305;
  short channels = 1;
  ASSERT_EQ(preprocessing(b.p, count, rate, 2, channels, true, 8000), 0);
  EXPECT_EQ(count, static_cast<uint32_t>(8000.0 / 119305.0 * frames));
  // The cap itself: at 1 Hz at most 36000 frames are kept. The silence trim
  // then refuses the rate (a window of no samples), so no 8000-fold
  // conversion runs, but the count already shows the cap.
  Buffer slow(std::vector<int16_t>(40000, 100));
  count = 40000;
  rate = 1;
  channels = 1;
  sarnovi::test::StdoutCapture out;
  EXPECT_EQ(preprocessing_db(slow.p, count, rate, 2, channels, true, 8000), -1);
  out.finish();
  EXPECT_EQ(count, 36000u);
}

TEST(Preprocessing, FailedConversionLeavesTheBufferAlone) {
  // 2.25 MHz: the converter's output chunk has no room (no progress);
  // 3 MHz: the history margin exceeds half the input chunk (refused).
  for (uint32_t r : {2250000u, 3000000u}) {
    std::vector<int16_t> in(5000, 1000);
    Buffer b(in);
    unsigned char* const before = b.p;
    uint32_t count = 5000, rate = r;
    sarnovi::test::StdoutCapture out;
    EXPECT_EQ(ConvertSampleRate(b.p, count, rate, 2, 1, 8000), -1) << r;
    const std::string text = out.finish();
    if (r == 3000000u) {
      EXPECT_EQ(text, "IBUFFERSIZE: 4096 < 2*Xoff: 5270\n");
    }
    EXPECT_EQ(b.p, before);
    EXPECT_EQ(count, 5000u);
    EXPECT_EQ(rate, r);
    EXPECT_EQ(b.samples(5000), in);
    short channels = 1;
    sarnovi::test::StdoutCapture out2;
    EXPECT_EQ(preprocessing(b.p, count, rate, 2, channels, true, 8000), -1);
    out2.finish();
  }
  uint32_t count = 10, rate = 0;
  Buffer b(std::vector<int16_t>(10, 1));
  EXPECT_EQ(ConvertSampleRate(b.p, count, rate, 2, 1, 8000), -1);
}

}  // namespace

namespace {

TEST(Preprocessing, LongFullScaleInputs) {
  // 40 minutes of 8000 Hz mono square wave at full scale, offset by the
  // asymmetry of -32768 / 32767: DC measurement over 19.2 million samples.
  {
    const uint32_t n = 8000u * 60u * 40u;
    std::vector<int16_t> in(n);
    for (uint32_t i = 0; i < n; ++i) in[i] = (i / 40) % 2 ? -32768 : 32767;
    Buffer b(in);
    uint32_t count = n, rate = 8000;
    short channels = 1;
    ASSERT_EQ(preprocessing(b.p, count, rate, 2, channels, true, 8000), 0);
    EXPECT_EQ(count, n);
  }
  // 3 minutes of 44.1 kHz full-scale stereo in opposite phase through the
  // native entry: down-mix, DC, conversion and normalisation.
  {
    const uint32_t frames = 44100u * 180u;
    std::vector<int16_t> in(2 * static_cast<size_t>(frames));
    for (uint32_t i = 0; i < frames; ++i) {
      const bool hi = (i / 50) % 2 != 0;
      in[2 * i] = hi ? 32767 : -32768;
      in[2 * i + 1] = hi ? -32768 : 32767;
    }
    Buffer b(in);
    EXPECT_EQ(resample(b.p, static_cast<int32_t>(frames * 4), 44100, 2, 1), 8000 * 180);
  }
  // All -32768 at 44.1 kHz for 5 s.
  {
    Buffer b(sarnovi::test::constant(44100 * 5, -32768));
    EXPECT_EQ(resample(b.p, 44100 * 5 * 2, 44100, 1, 1), 40000);
  }
}

}  // namespace
