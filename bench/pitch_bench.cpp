// pitch_do on 15 s of hummed audio (120000 samples, 1498 frames at 8000 Hz
// and a 10 ms step), as one scheduler pass analyses a full session.
#include <benchmark/benchmark.h>

#include <vector>

#include "humming/humming.h"
#include "tests/support/synth.h"

namespace {

std::vector<int16_t> hum15s() {
  // Phrases of the default melody, repeated until 15 s are filled.
  std::vector<std::vector<int>> phrases;
  for (int r = 0; r < 3; ++r)
    for (const auto& p : sarnovi::synth::default_melody()) phrases.push_back(p);
  std::vector<int16_t> pcm = sarnovi::synth::hummed_melody(phrases).pcm;
  pcm.resize(120000, 0);
  return pcm;
}

// pitch_do alone, on a tracker created once (the filter history carries on).
void BM_PitchDo15s(benchmark::State& state) {
  const std::vector<int16_t> pcm = hum15s();
  pitch_t* p = pitch_create(8000.0f, 10.0f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(pitch_do(p, pcm.data(), static_cast<int64_t>(pcm.size())));
    benchmark::DoNotOptimize(p->contour[p->frame_count - 1]);
  }
  state.counters["frames"] = p->frame_count;
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(p->frame_count),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  pitch_destroy(p);
}
BENCHMARK(BM_PitchDo15s)->Unit(benchmark::kMillisecond);

// create + pitch_do + destroy, as the scheduler does once per pass.
void BM_PitchCreateDoDestroy15s(benchmark::State& state) {
  const std::vector<int16_t> pcm = hum15s();
  for (auto _ : state) {
    pitch_t* p = pitch_create(8000.0f, 10.0f);
    benchmark::DoNotOptimize(pitch_do(p, pcm.data(), static_cast<int64_t>(pcm.size())));
    pitch_destroy(p);
  }
}
BENCHMARK(BM_PitchCreateDoDestroy15s)->Unit(benchmark::kMillisecond);

}  // namespace
