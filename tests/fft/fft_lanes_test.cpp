// The lane transforms against their plain forms: rfft_fix_lanes against
// rfft_fix and rfft_q15_lanes against rfft_q15_reversed, the same values bit
// for bit, for frames on both sides of every bound that decides between the
// narrow and the wide butterflies and the integer path, in both lane builds
// with the wide butterflies forced everywhere (g_wide_lanes), and for the Q20
// transform with every level of block sums formed (g_all_block_sums).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "fft/fft.h"

// The lanes' kernel itself, in a two-lane build of the test's own, for its
// block sums.
#define FFT_LANES_NS testlanes
#define FFT_LANES_K 2
#include "fft/lanes.h"

namespace {

using sarnovi::fft::LaneWork;

// (two lanes, mode: 0 as built, 1 wide butterflies forced, 2 every level of
// block sums)
class RfftFixLanes : public ::testing::TestWithParam<std::tuple<bool, int>> {
 protected:
  void SetUp() override {
    sarnovi::fft::g_two_lanes = std::get<0>(GetParam());
    sarnovi::fft::g_wide_lanes = std::get<1>(GetParam()) == 1;
    sarnovi::fft::g_all_block_sums = std::get<1>(GetParam()) == 2;
  }
  void TearDown() override {
    sarnovi::fft::g_two_lanes = false;
    sarnovi::fft::g_wide_lanes = false;
    sarnovi::fft::g_all_block_sums = false;
  }
  LaneWork* work() { return work_.get(); }

 private:
  struct Release {
    void operator()(LaneWork* w) const { sarnovi::fft::lane_work_destroy(w); }
  };
  std::unique_ptr<LaneWork, Release> work_{sarnovi::fft::lane_work_create()};
};

// Transforms the frames lanes() at a time (the last group padded with copies
// of frame 0), handed over in natural and in bit-reversed order, and compares
// each with rfft_fix of its own copy.
void expect_same_as_rfft_fix(const std::vector<std::vector<int32_t>>& frames, int m,
                             LaneWork* work) {
  using sarnovi::fft::Order;
  const int n = 1 << m, lanes = sarnovi::fft::lanes();
  for (size_t f0 = 0; f0 < frames.size(); f0 += lanes) {
    for (Order order : {Order::natural, Order::bit_reversed}) {
      std::vector<int32_t> x(static_cast<size_t>(n) * lanes);
      std::vector<std::vector<int32_t>> ref;
      for (int l = 0; l < lanes; ++l) {
        const auto& src = f0 + l < frames.size() ? frames[f0 + l] : frames[0];
        for (int i = 0; i < n; ++i) {
          const int at = order == Order::natural ? i : sarnovi::fft::kBitReverse11.v[i] >> (11 - m);
          x[at * lanes + l] = src[i];
        }
        ref.push_back(src);
        rfft_fix(ref.back().data(), n, m);
      }
      sarnovi::fft::rfft_fix_lanes(x.data(), m, work, order);
      for (int l = 0; l < lanes; ++l)
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(x[i * lanes + l], ref[l][i]) << "m=" << m << " frame " << f0 + l << " i=" << i
                                                 << " reversed " << (order == Order::bit_reversed);
    }
  }
}

// Largest sum of |x[4k + r]| over the four residues r.
int64_t class_bound(const std::vector<int32_t>& x) {
  int64_t b[4] = {};
  for (size_t i = 0; i < x.size(); ++i) b[i % 4] += std::llabs(x[i]);
  return std::max(std::max(b[0], b[1]), std::max(b[2], b[3]));
}

TEST_P(RfftFixLanes, RandomFramesOfEveryLoudnessAndSize) {
  ASSERT_NE(work(), nullptr);
  std::mt19937 rng(7);
  for (int m = 0; m <= kRfftMaxLog2; ++m) {
    std::vector<std::vector<int32_t>> frames;
    // Peaks from 2^4 to 2^25 (the spectrogram's full scale): the loud ones
    // of the long frames lie beyond the lanes' bound.
    for (int bits = 4; bits <= 25; ++bits) {
      std::uniform_int_distribution<int32_t> d(-(1 << bits), (1 << bits) - 1);
      std::vector<int32_t> x(1u << m);
      for (auto& v : x) v = d(rng);
      frames.push_back(x);
    }
    expect_same_as_rfft_fix(frames, m, work());
  }
}

// Frames that load the products most: one bin's cosine and sine signs, and
// DC, at the largest amplitudes the lanes take and around them, up to the
// spectrogram's full scale 2^25, where the quarters of 512-point blocks pass
// the narrow bound (so the block sums that decide them must be right).
TEST_P(RfftFixLanes, WorstCaseFramesAtTheBound) {
  const int m = kRfftMaxLog2, n = 1 << m;
  const int64_t bound = int64_t{5} << 29;
  std::vector<std::vector<int32_t>> frames;
  int below = 0, above = 0;
  for (int k : {0, 1, 3, 256, 511, 512, 1023, 1024}) {
    for (int phase = 0; phase < 2; ++phase) {
      std::vector<int32_t> s(n);
      for (int t = 0; t < n; ++t) {
        const double a = 2.0 * M_PI * k * t / n + phase * M_PI / 2;
        s[t] = std::cos(a) >= 0 ? 1 : -1;
      }
      const int64_t unit = class_bound(s);
      for (int64_t target :
           {bound - 4096, bound, bound + 4096, int64_t{1} << 33, int64_t{1} << 34}) {
        const int64_t A = target / unit;
        if (A > (int64_t{1} << 25)) continue;
        std::vector<int32_t> x(n);
        for (int t = 0; t < n; ++t) x[t] = static_cast<int32_t>(A * s[t]);
        (class_bound(x) < bound ? below : above)++;
        frames.push_back(x);
      }
    }
  }
  EXPECT_GT(below, 0);
  EXPECT_GT(above, 0);
  expect_same_as_rfft_fix(frames, m, work());
}

TEST_P(RfftFixLanes, WithoutAWorkAreaEveryFrameTakesRfftFix) {
  std::vector<std::vector<int32_t>> frames(3, std::vector<int32_t>(2048));
  for (int f = 0; f < 3; ++f)
    for (int i = 0; i < 2048; ++i) frames[f][i] = (i * 7919 + f * 104729) % 65536 - 32768;
  expect_same_as_rfft_fix(frames, 11, nullptr);
}

// Frames beyond the narrow bound up to the wide one and past it: square waves
// of full-scale int32 values for the short sizes, and for 2048 points
// amplitudes whose sum of |x| lies just below, at and just above 2^40 (the
// wide butterflies' limit; at and above it the frame takes rfft_fix), with a
// quiet frame beside them in the same group.
TEST_P(RfftFixLanes, LoudFramesUpToTheWideBound) {
  std::vector<std::vector<int32_t>> frames;
  for (int m = 2; m <= 6; ++m) {
    const int n = 1 << m;
    std::vector<std::vector<int32_t>> short_frames;
    for (int32_t a : {INT32_MAX, INT32_MIN, int32_t{1} << 30}) {
      std::vector<int32_t> x(n);
      for (int t = 0; t < n; ++t) x[t] = (t / 2) % 2 ? a : (a == INT32_MIN ? INT32_MAX : -a);
      short_frames.push_back(x);
    }
    short_frames.push_back(std::vector<int32_t>(n, 5));
    expect_same_as_rfft_fix(short_frames, m, work());
  }
  const int n = 2048;
  const int64_t wide = int64_t{1} << 40;
  for (int64_t sum : {wide - 2048, wide, wide + 2048}) {
    const auto a = static_cast<int32_t>(sum / n);
    for (int k : {0, 1, 512, 1024}) {
      std::vector<int32_t> x(n);
      for (int t = 0; t < n; ++t) x[t] = std::cos(2.0 * M_PI * k * t / n) >= 0 ? a : -a;
      frames.push_back(x);
    }
  }
  frames.push_back(std::vector<int32_t>(n, 3));
  expect_same_as_rfft_fix(frames, 11, work());
}

std::string build_name(const ::testing::TestParamInfo<std::tuple<bool, int>>& info) {
  static const char* const mode[] = {"Mixed", "Wide", "AllSums"};
  return std::string(std::get<0>(info.param) ? "TwoLanes" : "Widest") +
         mode[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Builds, RfftFixLanes,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(0, 1, 2)),
                         build_name);

// rfft_q15_lanes against rfft_q15_reversed frame by frame, for the outputs the
// tracker reads (a pruned last stage) and for every slot.
class RfftQ15Lanes : public RfftFixLanes {};

void expect_same_as_rfft_q15(const std::vector<std::vector<int64_t>>& frames, LaneWork* work) {
  const int n = sarnovi::fft::kQ15Points, lanes = sarnovi::fft::lanes();
  for (int outputs : {123, 0, 1, 128, 129, n}) {
    for (size_t f0 = 0; f0 < frames.size(); f0 += lanes) {
      std::vector<int64_t> p(static_cast<size_t>(n) * lanes);
      std::vector<std::vector<int64_t>> ref;
      for (int l = 0; l < lanes; ++l) {
        ref.push_back(f0 + l < frames.size() ? frames[f0 + l] : frames[0]);
        for (int i = 0; i < n; ++i) p[i * lanes + l] = ref.back()[i];
        sarnovi::fft::rfft_q15_reversed(ref.back().data(), outputs);
      }
      sarnovi::fft::rfft_q15_lanes(p.data(), outputs, work);
      const int formed = outputs >= 0 && outputs <= 128 ? outputs : n;
      for (int l = 0; l < lanes; ++l)
        for (int i = 0; i < formed; ++i)
          ASSERT_EQ(p[i * lanes + l], ref[l][i])
              << "outputs " << outputs << " frame " << f0 + l << " slot " << i;
    }
  }
}

// The power spectrum of a frame as the tracker forms it, in the bit-reversed
// order the second transform takes: P[k] = (X[k]^2 + X[1024 - k]^2) >> 9 of
// the frame's rfft_fix, mirrored.
std::vector<int64_t> tracker_spectrum(std::vector<int32_t> x) {
  const int n = sarnovi::fft::kQ15Points;
  rfft_fix(x.data(), n, 10);
  std::vector<int64_t> p(n);
  const auto at = [&p](int k) -> int64_t& { return p[sarnovi::fft::kBitReverse11.v[k] >> 1]; };
  at(0) = (int64_t{x[0]} * x[0]) >> 9;
  for (int k = 1; k < n / 2; ++k) {
    const int64_t re = x[k], im = x[n - k];
    at(k) = at(n - k) = (re * re + im * im) >> 9;
  }
  at(n / 2) = (int64_t{x[n / 2]} * x[n / 2]) >> 9;
  return p;
}

TEST_P(RfftQ15Lanes, TrackerSpectraOfEveryLoudness) {
  ASSERT_NE(work(), nullptr);
  std::mt19937 rng(5);
  std::vector<std::vector<int64_t>> frames;
  // Frames of 240 or 512 samples (the tracker's frame lengths at 8 and 17
  // kHz) of noise from quiet to beyond full scale (the tracker's filtered,
  // mean-removed samples times 1024 stay below 2^29), a full-scale tone and a
  // clipped square.
  for (int len : {240, 512}) {
    for (int bits = 6; bits <= 29; bits += 1) {
      std::uniform_int_distribution<int32_t> d(-(1 << bits) + 1, (1 << bits) - 1);
      std::vector<int32_t> x(1024, 0);
      for (int i = 0; i < len; ++i) x[i] = d(rng);
      frames.push_back(tracker_spectrum(x));
    }
    std::vector<int32_t> tone(1024, 0), square(1024, 0);
    for (int i = 0; i < len; ++i) {
      tone[i] = static_cast<int32_t>(std::lrint(((1 << 29) - 1) * std::sin(0.3 * i)));
      square[i] = (i / 9) % 2 ? (1 << 29) - 1 : -(1 << 29) + 1;
    }
    frames.push_back(tracker_spectrum(tone));
    frames.push_back(tracker_spectrum(square));
  }
  expect_same_as_rfft_q15(frames, work());
}

// Single bins and flat spectra whose sum lies around the lanes' bound 2^46
// (at and above it the frame takes rfft_q15_reversed), around the narrow
// butterflies' bound 5 * 2^34 and the Q20 one 5 * 2^29, with quiet frames
// beside them.
TEST_P(RfftQ15Lanes, SingleBinsAndFlatSpectraAtTheBounds) {
  const int n = sarnovi::fft::kQ15Points;
  std::vector<std::vector<int64_t>> frames;
  for (int64_t total :
       {(int64_t{1} << 46) - 1, int64_t{1} << 46, (int64_t{5} << 29) - 16384, int64_t{5} << 29,
        (int64_t{5} << 34) - 16384, int64_t{5} << 34, int64_t{1} << 40}) {
    for (int k : {0, 1, 100, 511, 512}) {
      std::vector<int64_t> p(n, 0);
      const int64_t each = k == 0 || k == 512 ? total : total / 2;
      p[sarnovi::fft::kBitReverse11.v[k] >> 1] = each;
      if (k != 0 && k != 512) p[sarnovi::fft::kBitReverse11.v[n - k] >> 1] = each;
      frames.push_back(p);
    }
    frames.push_back(std::vector<int64_t>(n, total / n));
    frames.push_back(std::vector<int64_t>(n, 7));
  }
  expect_same_as_rfft_q15(frames, work());
}

TEST_P(RfftQ15Lanes, WithoutAWorkAreaEveryFrameTakesThePlainTransform) {
  std::vector<std::vector<int64_t>> frames(3, std::vector<int64_t>(1024));
  for (int f = 0; f < 3; ++f)
    for (int i = 0; i < 1024; ++i) frames[f][i] = (i * 7919 + f * 104729) % 65536;
  expect_same_as_rfft_q15(frames, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Builds, RfftQ15Lanes,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(0, 1)),
                         build_name);

// The block sums of the mixed Q20 form from the level of 128-slot runs up
// (what frames of at most 2^25 read) against every level formed: the same
// sums and the same largest |x|, for random values up to 2^25, a constant
// frame at 2^25, lone spikes and signs alternating slot by slot.
TEST(BlockSums, LevelsFromTheRunsOf128EqualTheFullOnes) {
  using sarnovi::fft::testlanes::LaneVec;
  constexpr int m = 11, n = 1 << m, lo = 7;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> d(-(1 << 25), 1 << 25);
  for (int pattern = 0; pattern < 4; ++pattern) {
    SCOPED_TRACE(pattern);
    std::vector<LaneVec> work(n), full(n), coarse(n);
    for (int i = 0; i < n; ++i) {
      for (int l = 0; l < 2; ++l) {
        double v = 0.0;
        if (pattern == 0) v = d(rng);
        if (pattern == 1) v = 33554432.0;
        if (pattern == 2) v = i % 301 == l ? -33554432.0 : 0.0;
        if (pattern == 3) v = (i % 2 ? -1.0 : 1.0) * (i + 1000 * l);
        work[i][l] = v;
      }
    }
    const LaneVec* full_level[m + 1] = {};
    const LaneVec* coarse_level[m + 1] = {};
    const double full_max =
        sarnovi::fft::testlanes::block_sums(work.data(), m, full.data(), full_level);
    const double coarse_max =
        sarnovi::fft::testlanes::block_sums_from(work.data(), m, lo, coarse.data(), coarse_level);
    EXPECT_EQ(coarse_max, full_max);
    for (int k = lo; k <= m - 2; ++k)
      for (int b = 0; b < n >> k; ++b)
        for (int l = 0; l < 2; ++l)
          ASSERT_EQ(coarse_level[k][b][l], full_level[k][b][l]) << "level " << k << " run " << b;
  }
}

}  // namespace
