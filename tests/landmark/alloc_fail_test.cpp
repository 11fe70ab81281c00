// Failed allocations: every array the extractor makes comes from the
// non-throwing array new, which this test binary replaces so that a chosen
// call fails. Live array allocations are counted to show that nothing leaks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "landmark/landmark.h"
#include "tests/support/log_capture.h"
#include "tests/support/synth.h"

namespace {

// Fail the nth (0-based) non-throwing array allocation of `size` bytes
// (any size when size is 0); -1: never.
long g_fail_nth = -1;
size_t g_fail_size = 0;
long g_live = 0;  // array allocations not yet released

}  // namespace

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  if (g_fail_nth >= 0 && (g_fail_size == 0 || n == g_fail_size) && g_fail_nth-- == 0)
    return nullptr;
  void* p = std::malloc(n ? n : 1);
  if (p) ++g_live;
  return p;
}
void* operator new[](std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  ++g_live;
  return p;
}
void operator delete[](void* p) noexcept {
  if (p) --g_live;
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

namespace {

struct Outcome {
  int len;
  bool out_untouched;
  std::string text;
  long leaked;
};

Outcome run_failing(long nth, size_t size, int samples = 4000) {
  std::vector<int16_t> pcm = sarnovi::synth::music_like(samples / 8000.0, 8000.0, 9);
  setting_t_ s = default_setting;
  char sentinel[1];
  char* out = sentinel;
  const long live = g_live;
  sarnovi::test::StdoutCapture cap;
  g_fail_size = size;
  g_fail_nth = nth;
  const int len = gen_nice_matrix(pcm.data(), samples, out, s);
  g_fail_nth = -1;
  Outcome o{len, out == sentinel, cap.finish(), 0};
  if (len > 0) delete[] out;
  o.leaked = g_live - live;
  return o;
}

TEST(AllocationFailure, EveryStageFailsCleanly) {
  // 4000 samples: 13 frames; the samples take 8200 bytes, as many as the
  // spectrogram's row array of 1025 pointers where pointers have 8 bytes; the working arrays hold
  // one block of 2F + 1 rows (81 of the 1105 padded rows) of 13 + 2 * 13 columns (a time range
  // above the frame count acts as the frame count);
  // window 2048 floats; counters 4 rows of 1 section.
  struct Case {
    const char* what;
    long nth;
    size_t size;
    std::string text;
  } cases[] = {
      {"samples", 0, 2 * 4100, ""},
      {"samples", 0, 0, ""},
      {"spectrogram rows", 1025 * sizeof(float*) == 2 * 4100 ? 1 : 0, 1025 * sizeof(float*),
       "InitDim2Array false!\nFILE:landmark/spectrogram.cpp:171\n"
       "FILE:landmark/spectrogram.cpp:345\nFILE:landmark/print.cpp:409\n"},
      {"spectrogram row", 0, 13 * sizeof(float),
       "InitDim2Array false!\nFILE:landmark/spectrogram.cpp:171\n"
       "FILE:landmark/spectrogram.cpp:345\nFILE:landmark/print.cpp:409\n"},
      {"window", 0, 2048 * sizeof(float),
       "FILE:landmark/spectrogram.cpp:345\nFILE:landmark/print.cpp:409\n"},
      {"padded spectrogram", 0, 81 * sizeof(float*),
       "InitDim2Array false!\nFILE:landmark/peak_pick.cpp:183\nFILE:landmark/print.cpp:416\n"},
      {"row maxima", 1, 81 * sizeof(float*),
       "InitDim2Array false!\nFILE:landmark/peak_pick.cpp:199\nFILE:landmark/print.cpp:416\n"},
      {"row maxima row", 81 + 50, 39 * sizeof(float),
       "InitDim2Array false!\nFILE:landmark/peak_pick.cpp:199\nFILE:landmark/print.cpp:416\n"},
      {"section counters", 0, 4 * sizeof(int*), "InitDim2Array false!\n"},
      {"section counter row", 2, sizeof(int), "InitDim2Array false!\n"},
  };
  for (const Case& c : cases) {
    Outcome o = run_failing(c.nth, c.size);
    EXPECT_EQ(o.len, 0) << c.what;
    EXPECT_TRUE(o.out_untouched) << c.what;
    EXPECT_EQ(o.text, c.text) << c.what;
    EXPECT_EQ(o.leaked, 0) << c.what;
  }
}

TEST(AllocationFailure, ResultBufferLeavesOutNull) {
  // A normal run first: its last array allocation is the result buffer.
  Outcome ok = run_failing(-1, 0);
  ASSERT_GT(ok.len, 0);
  EXPECT_EQ(ok.leaked, 0);
  std::vector<int16_t> pcm = sarnovi::synth::music_like(0.5, 8000.0, 9);
  setting_t_ s = default_setting;
  char sentinel[1];
  char* out = sentinel;
  const long live = g_live;
  g_fail_size = static_cast<size_t>(ok.len);
  g_fail_nth = 0;
  EXPECT_EQ(gen_nice_matrix(pcm.data(), 4000, out, s), 0);
  g_fail_nth = -1;
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(g_live, live);
}

TEST(AllocationFailure, SectionCountersDirectly) {
  const std::vector<Point> peaks = {{10, 3, 1.0f}, {300, 70, 2.0f}};
  const int32_t quota[4] = {6, 6, 6, 6};
  for (long nth : {0L, 1L, 2L}) {
    AirExtr ex;
    ex.mPrint.emplace_back(1, 1, 1.0f);
    const long live = g_live;
    sarnovi::test::StdoutCapture cap;
    g_fail_size = 0;
    g_fail_nth = nth;
    EXPECT_EQ(ex.niceMax_nSection(peaks, quota), 0) << nth;
    g_fail_nth = -1;
    EXPECT_EQ(cap.finish(), "InitDim2Array false!\n");
    EXPECT_EQ(g_live, live) << nth;
    EXPECT_EQ(ex.mPrint.size(), 1u);
  }
}

}  // namespace
