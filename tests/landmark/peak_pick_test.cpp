// Peak picking on spectrograms built by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "landmark/landmark.h"
#include "landmark/landmark_internal.h"
#include "landmark/peak_rows.h"
#include "tests/landmark/landmark_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/synth.h"

namespace {

using sarnovi::test::set_spec;

struct Pt {
  int freq, time;
  float energy;
  bool operator==(const Pt& o) const {
    return freq == o.freq && time == o.time && energy == o.energy;
  }
};

std::vector<Pt> peaks_of(const AirExtr& ex) {
  std::vector<Pt> out;
  for (const Point& p : ex.mPeaks) out.push_back({p.freq, p.time, p.energy});
  return out;
}

std::vector<Pt> peaks_in_frame(const AirExtr& ex, int t) {
  std::vector<Pt> out;
  for (const Point& p : ex.mPeaks)
    if (p.time == t) out.push_back({p.freq, p.time, p.energy});
  return out;
}

std::vector<Pt> grid(int t, int start, int step) {
  std::vector<Pt> out;
  for (int f = start; f <= 1024; f += step) out.push_back({f, t, 0.0f});
  return out;
}

// Distinct values 1 .. 1025 * frames in a shuffled order: no ties.
void fill_distinct(AirExtr& ex, int frames, uint32_t seed) {
  set_spec(ex, frames);
  std::vector<float> v(static_cast<size_t>(kBins) * frames);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i + 1);
  sarnovi::synth::Lcg rng(seed);
  for (size_t i = v.size() - 1; i > 0; --i) std::swap(v[i], v[rng.next() % (i + 1)]);
  for (int j = 0; j < kBins; ++j)
    for (int t = 0; t < frames; ++t) ex.mSpec[j][t] = v[static_cast<size_t>(j) * frames + t];
}

void append(std::vector<Pt>& to, const std::vector<Pt>& from) {
  for (const Pt& p : from) to.push_back(p);
}

void expect_scan_order(const AirExtr& ex) {
  for (size_t i = 1; i < ex.mPeaks.size(); ++i)
    ASSERT_TRUE(lessTime(ex.mPeaks[i - 1], ex.mPeaks[i])) << i;
}

TEST(Comparators, OrderAndEquality) {
  const Point a(10, 3, 5.0f), b(11, 3, 1.0f), c(2, 4, 9.0f), nan(1, 1, NAN);
  EXPECT_TRUE(greaterEnergy(a, b));
  EXPECT_FALSE(greaterEnergy(b, a));
  EXPECT_FALSE(greaterEnergy(a, a));
  EXPECT_FALSE(greaterEnergy(nan, a));
  EXPECT_FALSE(greaterEnergy(a, nan));
  EXPECT_TRUE(lessTime(a, b));
  EXPECT_TRUE(lessTime(b, c));
  EXPECT_FALSE(lessTime(a, a));
  EXPECT_TRUE(equalPoint(a, Point(10, 3, 7.0f)));
  EXPECT_FALSE(equalPoint(a, b));
  const Point d;
  EXPECT_EQ(d.freq, 0);
  EXPECT_EQ(d.time, 0);
  EXPECT_EQ(d.energy, 0.0f);
}

TEST(LocalMax, ZeroSpectrogramGivesTheRegularGrid) {
  struct Case {
    int F, T;
  } cases[] = {{40, 15}, {0, 0}, {7, 3}, {1024, 2}};
  for (const Case& c : cases) {
    AirExtr ex;
    set_spec(ex, 5);
    ex.mFreqRange = c.F;
    ex.mTimeRange = c.T;
    ASSERT_EQ(ex.localMax(), 1);
    std::vector<Pt> want;
    for (int t = 0; t < 5; ++t) {
      auto g = grid(t, 0, c.F + 1);
      append(want, g);
    }
    EXPECT_EQ(peaks_of(ex), want) << c.F << " " << c.T;
  }
  AirExtr ex;
  set_spec(ex, 1);
  ASSERT_EQ(ex.localMax(), 1);
  ASSERT_EQ(ex.mPeaks.size(), 25u);  // 0, 41, ..., 984
  EXPECT_EQ(ex.mPeaks.back().freq, 984);
}

TEST(LocalMax, SinglePeakNeighbourhood) {
  // V at bin 100, frame 20 of 40; defaults F = 40, T = 15.
  AirExtr ex;
  set_spec(ex, 40);
  ex.mSpec[100][20] = 5.0f;
  ASSERT_EQ(ex.localMax(), 1);
  expect_scan_order(ex);
  for (int t = 0; t < 40; ++t) {
    std::vector<Pt> want;
    if (t == 20) {
      // Bin 82's neighbourhood holds V: the scan jumps to 100, finds the peak
      // and continues 41 bins above it.
      want = std::vector<Pt>{{0, t, 0}, {41, t, 0}, {100, t, 5.0f}};
      auto g = grid(t, 141, 41);
      append(want, g);
    } else if (t >= 5 && t <= 35) {
      // Within +-T frames the row maximum at bin 100 is V: bins 60..140 are
      // no peaks, the scan walks from 100 to 141 and goes on from there.
      want = std::vector<Pt>{{0, t, 0}, {41, t, 0}};
      auto g = grid(t, 141, 41);
      append(want, g);
    } else {
      want = grid(t, 0, 41);
    }
    EXPECT_EQ(peaks_in_frame(ex, t), want) << "frame " << t;
  }
}

TEST(LocalMax, TieRules) {
  {  // Equal maxima in the same bin in adjacent frames are both peaks.
    AirExtr ex;
    set_spec(ex, 10);
    ex.mSpec[300][4] = ex.mSpec[300][5] = 2.0f;
    ASSERT_EQ(ex.localMax(), 1);
    auto p = peaks_of(ex);
    EXPECT_EQ(std::count(p.begin(), p.end(), Pt{300, 4, 2.0f}), 1);
    EXPECT_EQ(std::count(p.begin(), p.end(), Pt{300, 5, 2.0f}), 1);
  }
  {  // Equal maxima fewer than F + 1 bins apart in one frame: only the lower.
    for (int gap : {1, 40, 41}) {
      AirExtr ex;
      set_spec(ex, 3);
      ex.mSpec[500][1] = ex.mSpec[500 + gap][1] = 2.0f;
      ASSERT_EQ(ex.localMax(), 1);
      auto p = peaks_in_frame(ex, 1);
      EXPECT_EQ(std::count(p.begin(), p.end(), Pt{500, 1, 2.0f}), 1) << gap;
      EXPECT_EQ(std::count(p.begin(), p.end(), Pt{500 + gap, 1, 2.0f}), gap > 40 ? 1 : 0) << gap;
    }
  }
  {  // The highest bin can be a peak.
    AirExtr ex;
    set_spec(ex, 3);
    ex.mSpec[1024][2] = 9.0f;
    ASSERT_EQ(ex.localMax(), 1);
    EXPECT_EQ(peaks_in_frame(ex, 2).back(), (Pt{1024, 2, 9.0f}));
  }
}

// Without ties, the peaks are exactly the strict maxima of their rectangle
// (values outside the spectrogram count as 0).
TEST(LocalMax, RandomSpectrogramMatchesBruteForce) {
  struct Case {
    int F, T, frames;
  } cases[] = {{40, 15, 60}, {3, 2, 30}, {0, 4, 12}, {9, 0, 12}};
  for (const Case& c : cases) {
    AirExtr ex;
    fill_distinct(ex, c.frames, 77 + c.F);
    ex.mFreqRange = c.F;
    ex.mTimeRange = c.T;
    ASSERT_EQ(ex.localMax(), 1);
    std::vector<Pt> want;
    for (int t = 0; t < c.frames; ++t)
      for (int j = 0; j < kBins; ++j) {
        const float v = ex.mSpec[j][t];
        bool peak = true;
        for (int jj = std::max(0, j - c.F); peak && jj <= std::min(1024, j + c.F); ++jj)
          for (int tt = std::max(0, t - c.T); tt <= std::min(c.frames - 1, t + c.T); ++tt)
            if (ex.mSpec[jj][tt] > v) {
              peak = false;
              break;
            }
        if (peak) want.push_back({j, t, v});
      }
    EXPECT_EQ(peaks_of(ex), want) << c.F << " " << c.T;
  }
}

// Neighbourhoods larger than the spectrum or the take: the rule's own
// outcome, computed without allocating for the huge values.
TEST(LocalMax, HugeRangesSpanTheWholeSpectrumOrTake) {
  const int frames = 20;
  auto fill = [&](AirExtr& ex) { fill_distinct(ex, frames, 3); };
  const int32_t huge = 1 << 30;
  {  // Both huge: only the global maximum.
    AirExtr ex;
    fill(ex);
    ex.mSpec[77][9] = 1e9f;
    ex.mFreqRange = huge;
    ex.mTimeRange = huge;
    ASSERT_EQ(ex.localMax(), 1);
    EXPECT_EQ(peaks_of(ex), (std::vector<Pt>{{77, 9, 1e9f}}));
  }
  {  // Huge F, T = 0: the largest bin of every frame.
    AirExtr ex;
    fill(ex);
    ex.mFreqRange = huge;
    ex.mTimeRange = 0;
    ASSERT_EQ(ex.localMax(), 1);
    std::vector<Pt> want;
    for (int t = 0; t < frames; ++t) {
      int best = 0;
      for (int j = 1; j < kBins; ++j)
        if (ex.mSpec[j][t] > ex.mSpec[best][t]) best = j;
      want.push_back({best, t, ex.mSpec[best][t]});
    }
    EXPECT_EQ(peaks_of(ex), want);
  }
  {  // F = 0, huge T: the largest frame of every bin.
    AirExtr ex;
    fill(ex);
    ex.mFreqRange = 0;
    ex.mTimeRange = huge;
    ASSERT_EQ(ex.localMax(), 1);
    std::vector<Pt> want;
    for (int t = 0; t < frames; ++t)
      for (int j = 0; j < kBins; ++j) {
        bool best = true;
        for (int tt = 0; tt < frames; ++tt) best = best && ex.mSpec[j][tt] <= ex.mSpec[j][t];
        if (best) want.push_back({j, t, ex.mSpec[j][t]});
      }
    EXPECT_EQ(peaks_of(ex), want);
  }
}

// The plain scan (sarnovi::landmark::local_max_scan) on a copy of the
// extractor's spectrogram and ranges.
std::vector<Pt> plain_scan(const AirExtr& ex) {
  AirExtr copy;
  set_spec(copy, static_cast<int>(ex.mFrameNum));
  for (int j = 0; j < kBins; ++j) std::copy(ex.mSpec[j], ex.mSpec[j] + ex.mFrameNum, copy.mSpec[j]);
  copy.mFreqRange = ex.mFreqRange;
  copy.mTimeRange = ex.mTimeRange;
  EXPECT_EQ(sarnovi::landmark::local_max_scan(copy), 1);
  return peaks_of(copy);
}

// Spectrograms full of equal values: runs of zeros (silence next to sound),
// a few levels only, plateaus. Many points tie with their rectangle's
// maximum, so the skip rule decides which are peaks; bins with few and with
// many such points are both present.
TEST(LocalMax, TiesFollowTheRowMaximaScan) {
  struct Case {
    int F, T, frames, kind;
  } cases[] = {{40, 15, 90, 0},  {40, 15, 90, 1}, {40, 15, 90, 2}, {40, 15, 90, 3},
               {3, 2, 40, 0},    {0, 4, 30, 1},   {9, 0, 30, 2},   {5, 7, 12, 3},
               {1024, 3, 20, 1}, {2, 20, 20, 0},  {12, 1, 1, 2},   {40, 15, 200, 4}};
  for (const Case& c : cases) {
    AirExtr ex;
    set_spec(ex, c.frames);
    sarnovi::synth::Lcg rng(1000u + static_cast<uint32_t>(c.kind * 37 + c.F + c.T));
    for (int j = 0; j < kBins; ++j)
      for (int t = 0; t < c.frames; ++t) {
        float v = 0.0f;
        switch (c.kind) {
          case 0:  // four levels
            v = static_cast<float>(rng.next() >> 30);
            break;
          case 1:  // sparse equal values on zero
            v = rng.next() % 40 == 0 ? 1.0f : 0.0f;
            break;
          case 2:  // distinct values with silent stretches of frames
            v = (t / 7) % 2 ? 0.0f : static_cast<float>(rng.next() % 100000u + 1);
            break;
          case 3:  // plateaus across bins and frames
            v = static_cast<float>((j / 50 + t / 4) % 3);
            break;
          default:  // music-like values, a tenth of them repeated
            v = static_cast<float>(rng.next() % 1000u) * (rng.next() % 10 == 0 ? 0.0f : 1.0f);
            break;
        }
        ex.mSpec[j][t] = v;
      }
    ex.mFreqRange = c.F;
    ex.mTimeRange = c.T;
    const std::vector<Pt> want = plain_scan(ex);
    // The rectangle maxima with either build of the row loops (peak_rows.h).
    for (bool baseline : {false, true}) {
      sarnovi::landmark::g_peak_rows_baseline = baseline;
      ex.mPeaks.clear();
      ASSERT_EQ(ex.localMax(), 1);
      EXPECT_EQ(peaks_of(ex), want)
          << c.F << " " << c.T << " " << c.frames << " " << c.kind << " baseline " << baseline;
    }
    sarnovi::landmark::g_peak_rows_baseline = false;
  }
}

// The row loops of either build against their one-line definitions: std::max
// (a < b ? b : a, so max(+0, -0) keeps +0 and max(-0, +0) keeps -0, which the
// bytes of dst show), the marks' bit order, the bits past n cleared, and
// lengths around the 8-value vectors and 64-bit words.
TEST(PeakRows, BothBuildsMatchTheirDefinitions) {
  struct Restore {
    ~Restore() { sarnovi::landmark::g_peak_rows_baseline = false; }
  } restore;
  const float levels[] = {0.0f, -0.0f, 1.0f, 2.0f, 2.0f, 3.5f};
  sarnovi::synth::Lcg rng(4242);
  auto pick = [&] { return levels[rng.next() % 6]; };
  for (bool baseline : {false, true}) {
    sarnovi::landmark::g_peak_rows_baseline = baseline;
    const sarnovi::landmark::PeakRowOps& ops = sarnovi::landmark::peak_row_ops();
    for (int n : {0, 1, 7, 8, 9, 63, 64, 65, 127, 200, 738}) {
      std::vector<float> s(n), a(n), b(n), prev(n), row(n);
      for (int i = 0; i < n; ++i) {
        s[i] = pick();
        a[i] = pick();
        b[i] = pick();
        prev[i] = pick();
        row[i] = pick();
      }
      const size_t words = static_cast<size_t>(n + 63) / 64 + 1;
      auto want_marks = [&](const std::vector<float>& y) {
        std::vector<uint64_t> w(words, ~uint64_t{0});
        for (size_t i = 0; i < words - 1; ++i) w[i] = 0;
        for (int c = 0; c < n; ++c)
          if (s[c] == std::max(a[c], y[c])) w[c / 64] |= uint64_t{1} << (c % 64);
        return w;
      };
      std::vector<uint64_t> hit(words, ~uint64_t{0});
      ops.mark_candidates(hit.data(), s.data(), a.data(), b.data(), n);
      EXPECT_EQ(hit, want_marks(b)) << "baseline " << baseline << ", n " << n;

      std::vector<float> want_dst(n + 1), dst(n + 1, 9.0f);  // never empty: memcmp of n = 0
      for (int i = 0; i < n; ++i) want_dst[i] = std::max(prev[i], row[i]);
      std::fill(hit.begin(), hit.end(), ~uint64_t{0});
      ops.max_and_mark(dst.data(), hit.data(), prev.data(), row.data(), s.data(), a.data(), n);
      EXPECT_EQ(std::memcmp(dst.data(), want_dst.data(), sizeof(float) * n), 0)
          << "baseline " << baseline << ", n " << n;
      EXPECT_EQ(dst[n], 9.0f);
      EXPECT_EQ(hit, want_marks(want_dst)) << "baseline " << baseline << ", n " << n;

      std::vector<float> m(n + 1, 9.0f);
      ops.max_of(m.data(), prev.data(), row.data(), n);
      EXPECT_EQ(std::memcmp(m.data(), want_dst.data(), sizeof(float) * n), 0)
          << "baseline " << baseline << ", n " << n;
    }
  }
}

TEST(LocalMax, NegativeRangesGiveNoPeaks) {
  for (int32_t F : {-1, 40, INT32_MIN}) {
    for (int32_t T : {-1, 15, INT32_MIN}) {
      if (F >= 0 && T >= 0) continue;
      AirExtr ex;
      set_spec(ex, 4);
      ex.mFreqRange = F;
      ex.mTimeRange = T;
      sarnovi::test::StdoutCapture cap;
      EXPECT_EQ(ex.localMax(), 0);
      EXPECT_EQ(cap.finish(), "");
      EXPECT_TRUE(ex.mPeaks.empty());
    }
  }
}

TEST(GetArrayMax, WritesOnlyAPositionAfterTheFirst) {
  AirExtr ex;
  float a[] = {1.0f, 3.0f, 7.0f, 7.0f, 2.0f};
  struct Case {
    int first, last, want;
  } cases[] = {{0, 4, 2}, {2, 4, -1}, {0, 1, 1}, {3, 4, -1}, {4, 4, -1}};
  for (const Case& c : cases) {
    int index = -1;
    EXPECT_EQ(ex.getArrayMax(a, c.first, c.last, index), 1);
    EXPECT_EQ(index, c.want) << c.first << ".." << c.last;
  }
}

// Whole prints with localMax on the plain scan and on the rectangle maxima
// (with either build of the row loops): the same bytes for music, the worst
// cases (hummed, clipped, tonal, noisy takes), a take with silent stretches,
// and neighbourhoods from the default to none at all and beyond the spectrum.
TEST(LocalMax, PlainScanGivesTheSamePrints) {
  struct Restore {
    ~Restore() {
      sarnovi::landmark::g_peak_scan_plain = false;
      sarnovi::landmark::g_peak_rows_baseline = false;
    }
  } restore;
  std::vector<std::pair<std::string, std::vector<int16_t>>> takes;
  takes.emplace_back("music", sarnovi::synth::music_like(8.0, 8000.0, 31));
  for (const auto& t : sarnovi::synth::worst_case_takes())
    takes.emplace_back(t.name, std::vector<int16_t>(t.pcm.begin(), t.pcm.begin() + 6 * 8000));
  std::vector<int16_t> gaps = sarnovi::synth::music_like(6.0, 8000.0, 32);
  for (size_t i = 0; i < gaps.size(); ++i)
    if ((i / 8000) % 2) gaps[i] = 0;
  takes.emplace_back("silent stretches", gaps);
  const setting_t_ settings[] = {default_setting,
                                 {0, 0, {5, 5, 5, 5}, 0, 0},
                                 {3, 40, {9, 9, 9, 9}, 0, 0},
                                 {2000, 2, {2, 2, 2, 2}, 0, 0}};
  for (const auto& [name, pcm] : takes)
    for (setting_t_ st : settings) {
      // 0: rectangle maxima (AVX2 rows where the CPU has them), 1: baseline
      // rows, 2: the plain scan.
      std::string got[3];
      for (int form = 0; form < 3; ++form) {
        sarnovi::landmark::g_peak_rows_baseline = form == 1;
        sarnovi::landmark::g_peak_scan_plain = form == 2;
        std::vector<int16_t> copy = pcm;
        char* out = nullptr;
        const int n = gen_nice_matrix(copy.data(), static_cast<int>(copy.size()), out, st);
        ASSERT_GT(n, 0) << name;
        got[form].assign(out, static_cast<size_t>(n));
        delete[] out;
      }
      EXPECT_EQ(got[0], got[2]) << name << ", F " << st.freq_range << ", T " << st.time_range;
      EXPECT_EQ(got[1], got[2]) << name << ", F " << st.freq_range << ", T " << st.time_range;
    }
}

}  // namespace
