// The 2048-point fixed-point transform one frame at a time (rfft_fix) and
// four frames at a time in vector lanes (rfft_fix_lanes), per frame, on
// windowed music-like frames.
//
//   ./build/bench/fft_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fft/fft.h"
#include "landmark/landmark.h"
#include "tests/support/synth.h"

namespace {

std::vector<std::vector<int32_t>> frames() {
  const std::vector<int16_t> pcm = sarnovi::synth::music_like(2.0, 8000, 1);
  std::vector<std::vector<int32_t>> out;
  for (int f = 0; f < 8; ++f) {
    std::vector<int32_t> v(kFrameLen);
    for (int i = 0; i < kFrameLen; ++i) {
      const float w = static_cast<float>(0.54 - 0.46 * std::cos(i * 2.0 * M_PI / 2047.0)) * 1024.0f;
      v[i] = static_cast<int32_t>(w * static_cast<float>(pcm[f * kHop + i]));
    }
    out.push_back(v);
  }
  return out;
}

void BM_RfftFix(benchmark::State& state) {
  const auto in = frames();
  std::vector<int32_t> x(kFrameLen);
  size_t f = 0;
  for (auto _ : state) {
    x = in[f++ % in.size()];
    rfft_fix(x.data(), kFrameLen, 11);
    benchmark::DoNotOptimize(x.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RfftFix);

void BM_RfftFixLanes(benchmark::State& state) {
  const auto in = frames();
  sarnovi::fft::g_two_lanes = state.range(0) == 2;
  auto* work = sarnovi::fft::lane_work_create();
  const int lanes = sarnovi::fft::lanes();
  // The frames interleaved once, as the spectrogram writes them; each round
  // copies one group back.
  const size_t group = static_cast<size_t>(kFrameLen) * lanes;
  std::vector<int32_t> interleaved(group * in.size());
  for (size_t f = 0; f < in.size(); ++f)
    for (int i = 0; i < kFrameLen; ++i)
      interleaved[(f / lanes) * group + i * lanes + f % lanes] = in[f][i];
  const size_t groups = in.size() / lanes;
  std::vector<int32_t> x(group);
  size_t g = 0;
  for (auto _ : state) {
    std::copy_n(interleaved.data() + (g++ % groups) * group, group, x.data());
    sarnovi::fft::rfft_fix_lanes(x.data(), 11, work);
    benchmark::DoNotOptimize(x.data());
  }
  state.SetItemsProcessed(state.iterations() * lanes);
  state.SetLabel(std::to_string(lanes) + " lanes");
  sarnovi::fft::lane_work_destroy(work);
  sarnovi::fft::g_two_lanes = false;
}
BENCHMARK(BM_RfftFixLanes)->Arg(2)->Arg(4);

}  // namespace
