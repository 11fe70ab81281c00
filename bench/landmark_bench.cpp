// Landmark print of 15 s of music-like audio at 8000 Hz: the whole call and
// each stage on its own, plus the peak heap of one call.
//
//   ./build/bench/landmark_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true  (one line)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "landmark/landmark.h"
#include "pcm/pcm.h"
#include "tests/support/synth.h"

// Heap accounting: every operator new form records its size in a header, so
// the bytes in use and their peak can be followed across one call.
namespace {
// Plain counters without atomics: the accounting relies on one thread allocating at a time.
size_t g_in_use = 0, g_peak = 0;
// A whole alignment unit, though only a size_t is stored in it: the pointer handed out then keeps
// malloc's alignment for any ordinary type.
constexpr size_t kHeader = alignof(std::max_align_t);

// On failure returns null with the counters untouched; the throwing operator new turns that into
// bad_alloc, the nothrow forms pass it on.
void* counted_alloc(size_t n) {
  void* raw = std::malloc(n + kHeader);
  if (!raw) return nullptr;
  *static_cast<size_t*>(raw) = n;
  g_in_use += n;
  g_peak = std::max(g_peak, g_in_use);
  return static_cast<char*>(raw) + kHeader;
}

void counted_free(void* p) {
  if (!p) return;
  // Steps back to the header to find malloc's own pointer and the size. This works only for blocks
  // from counted_alloc, so the new and delete forms must stay replaced together.
  void* raw = static_cast<char*>(p) - kHeader;
  g_in_use -= *static_cast<size_t*>(raw);
  std::free(raw);
}
}  // namespace

void* operator new(size_t n) {
  void* p = counted_alloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }

namespace {

const std::vector<int16_t>& audio() {
  static const std::vector<int16_t> pcm = sarnovi::synth::music_like(15.0, 8000.0, 1);
  return pcm;
}

// An extractor holding a copy of the audio, as gen_nice_matrix builds it.
void load(AirExtr& ex, const std::vector<int16_t>& pcm) {
  // Leaves 100 samples of unfilled room behind the audio: 120,000 samples take 240,200 bytes. The
  // buffer stays with ex after the return.
  unsigned char* buf = new unsigned char[2 * (pcm.size() + 100)];
  std::memcpy(buf, pcm.data(), 2 * pcm.size());
  ex.mPcm = reinterpret_cast<int16_t*>(buf);
  ex.mNumSamp = static_cast<uint32_t>(pcm.size());
  ex.mSampleRate = 8000;
  ex.mChannels = 1;
  ex.mBigEndian = 0;
}

// Runs preProcess once and copies the result out of the extractor, so the later stages can be
// timed without the conditioning. The length is read afterwards, as preProcess leaves it.
const std::vector<int16_t>& conditioned() {
  static const std::vector<int16_t> pcm = [] {
    AirExtr ex;
    load(ex, audio());
    ex.preProcess();
    return std::vector<int16_t>(ex.mPcm, ex.mPcm + ex.mNumSamp);
  }();
  return pcm;
}

void BM_GenNiceMatrix(benchmark::State& state) {
  std::vector<int16_t> pcm = audio();
  setting_t_ s = default_setting;
  int len = 0;
  size_t peak = 0;
  for (auto _ : state) {
    char* out = nullptr;
    const size_t base = g_in_use;
    // Restarting the peak at the current level leaves out what was allocated before the call: with
    // 1,000 bytes in use and a peak of 5,000, the call is charged 4,000. The returned print is
    // included, as it is freed only after the reading.
    g_peak = base;
    len = gen_nice_matrix(pcm.data(), static_cast<int>(pcm.size()), out, s);
    peak = g_peak - base;
    delete[] out;
  }
  state.counters["print_bytes"] = len;
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}
BENCHMARK(BM_GenNiceMatrix)->Unit(benchmark::kMillisecond);

void BM_Conditioning(benchmark::State& state) {
  for (auto _ : state) {
    // Each iteration needs a fresh extractor with unprocessed samples, and the pause hides the
    // cost of loading it. The extractor is destroyed at the end of the loop body, with the clock
    // running again.
    state.PauseTiming();
    AirExtr ex;
    load(ex, audio());
    state.ResumeTiming();
    benchmark::DoNotOptimize(ex.preProcess());
  }
}
BENCHMARK(BM_Conditioning)->Unit(benchmark::kMillisecond);

void BM_Spectrogram(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    AirExtr ex;
    load(ex, conditioned());
    state.ResumeTiming();
    benchmark::DoNotOptimize(ex.specGram_fix());
  }
}
BENCHMARK(BM_Spectrogram)->Unit(benchmark::kMillisecond);

void BM_PeakPicking(benchmark::State& state) {
  AirExtr src;
  load(src, conditioned());
  // The spectrogram is computed once here; each iteration copies it, so localMax starts from the
  // same values every time.
  src.specGram_fix();
  for (auto _ : state) {
    state.PauseTiming();
    AirExtr ex;
    ex.mFrameNum = src.mFrameNum;
    // Allocates kBins rows of mFrameNum values, so the frame count must be set first.
    InitDim2Array<float>(ex.mSpec, kBins, static_cast<int>(ex.mFrameNum));
    for (int j = 0; j < kBins; ++j)
      std::copy(src.mSpec[j], src.mSpec[j] + src.mFrameNum, ex.mSpec[j]);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ex.localMax());
  }
}
BENCHMARK(BM_PeakPicking)->Unit(benchmark::kMillisecond);

void BM_Selection(benchmark::State& state) {
  AirExtr src;
  load(src, conditioned());
  src.specGram_fix();
  src.localMax();
  for (auto _ : state) {
    AirExtr ex;
    ex.niceMax_nSection(src.mPeaks, src.mBandQuota);
    // unique drops only neighbouring equals, so A A B A becomes A B A; erase then cuts off the
    // leftover tail. This step is timed as part of the selection.
    ex.mPrint.erase(std::unique(ex.mPrint.begin(), ex.mPrint.end(), equalPoint), ex.mPrint.end());
    benchmark::DoNotOptimize(ex.mPrint.data());
  }
  state.counters["peaks"] = static_cast<double>(src.mPeaks.size());
}
BENCHMARK(BM_Selection)->Unit(benchmark::kMillisecond);

}  // namespace
