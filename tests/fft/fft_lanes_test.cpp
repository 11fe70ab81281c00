// The lane transform against rfft_fix: the same values bit for bit, for
// frames on both sides of the bound that decides between its double-precision
// lanes and the integer path, in both lane builds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "fft/fft.h"

namespace {

using sarnovi::fft::LaneWork;

class RfftFixLanes : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { sarnovi::fft::g_two_lanes = GetParam(); }
  void TearDown() override { sarnovi::fft::g_two_lanes = false; }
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
// DC, at the largest amplitudes the lanes take and around them.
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
      for (int64_t target : {bound - 4096, bound, bound + 4096, int64_t{1} << 33}) {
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

INSTANTIATE_TEST_SUITE_P(Builds, RfftFixLanes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TwoLanes" : "Widest"; });

}  // namespace
