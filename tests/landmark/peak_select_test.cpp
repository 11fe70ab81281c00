// Selection of the print points from a peak list built by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "landmark/landmark.h"
#include "tests/support/synth.h"

namespace {

void expect_time_order(const std::vector<Point>& p) {
  for (size_t i = 1; i < p.size(); ++i) ASSERT_TRUE(lessTime(p[i - 1], p[i])) << i;
}

TEST(NiceMax, SectionsAreFiftyFramesAcrossTheWholeTimeRange) {
  // One peak per frame in band 1, growing energy, quota 1: the last frame of
  // every section wins.
  std::vector<Point> peaks;
  for (int t = 0; t <= 65535; ++t)
    peaks.emplace_back(300, static_cast<unsigned short>(t), static_cast<float>(t + 1));
  AirExtr ex;
  const int32_t quota[4] = {5, 1, 5, 5};
  ASSERT_EQ(ex.niceMax_nSection(peaks, quota), 1);
  std::vector<int> want;
  for (int t = 49; t <= 65535; t += 50) want.push_back(t);
  want.push_back(65535);
  std::vector<int> got;
  for (const Point& p : ex.mPrint) got.push_back(p.time);
  EXPECT_EQ(got, want);
}

TEST(NiceMax, KeepsTheStrongestPerBandAndSecond) {
  struct Case {
    int32_t quota[4];
  } cases[] = {{{6, 6, 6, 6}}, {{2, 0, 5, -3}}, {{0, 0, 0, 0}}, {{INT_MAX, INT_MAX, 1, INT_MIN}}};
  sarnovi::synth::Lcg rng(11);
  std::vector<Point> peaks;
  for (int t = 0; t < 160; ++t)
    for (int f = static_cast<int>(rng.next() % 40); f <= 1024; f += 41 + rng.next() % 60)
      peaks.emplace_back(static_cast<unsigned short>(f), static_cast<unsigned short>(t),
                         (rng.next() % 5 == 0) ? 0.0f : static_cast<float>(rng.next() % 100000));
  peaks.emplace_back(1024, 159, 1e12f);  // bin 1024 never enters the print
  for (const Case& c : cases) {
    AirExtr ex;
    ASSERT_EQ(ex.niceMax_nSection(peaks, c.quota), 1);
    expect_time_order(ex.mPrint);
    // Per cell: as many as the quota allows of the non-zero peaks, and no
    // left-out peak stronger than a kept one (ties may go either way).
    std::map<std::pair<int, int>, std::vector<float>> all, kept;
    for (const Point& p : peaks)
      if (p.freq <= 1023 && p.energy != 0.0f) all[{p.freq / 256, p.time / 50}].push_back(p.energy);
    for (const Point& p : ex.mPrint) {
      ASSERT_LE(p.freq, 1023);
      ASSERT_GT(p.energy, 0.0f);
      kept[{p.freq / 256, p.time / 50}].push_back(p.energy);
    }
    for (auto& [cell, e] : all) {
      std::sort(e.begin(), e.end(), std::greater<float>());
      const int32_t q = c.quota[cell.first];
      const size_t n = q <= 0 ? 0 : std::min<size_t>(e.size(), static_cast<size_t>(q));
      auto& k = kept[cell];
      std::sort(k.begin(), k.end(), std::greater<float>());
      ASSERT_EQ(k.size(), n) << cell.first << "/" << cell.second;
      if (n > 0) {
        EXPECT_EQ(k, std::vector<float>(e.begin(), e.begin() + n));
      }
    }
  }
}

TEST(NiceMax, AnyInputOrderStaysInsideTheCounters) {
  // The largest time first: the section count still covers it.
  std::vector<Point> peaks = {{10, 400, 3.0f}, {20, 0, 2.0f}, {30, 120, 1.0f}};
  AirExtr ex;
  const int32_t quota[4] = {6, 6, 6, 6};
  ASSERT_EQ(ex.niceMax_nSection(peaks, quota), 1);
  ASSERT_EQ(ex.mPrint.size(), 3u);
  EXPECT_EQ(ex.mPrint[0].time, 0);
  EXPECT_EQ(ex.mPrint[2].time, 400);
  AirExtr empty;
  EXPECT_EQ(empty.niceMax_nSection({}, quota), 1);
  EXPECT_TRUE(empty.mPrint.empty());
}

}  // namespace
