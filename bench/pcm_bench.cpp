// Conditioning throughput: 10 s of 44.1 kHz stereo to 8000 Hz mono through
// the native resample entry (down-mix, DC offset, conversion, normalisation),
// and the converter alone on the down-mixed signal.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "pcm/pcm.h"
#include "tests/support/synth.h"

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 10.0;

const std::vector<int16_t>& stereo_clip() {
  static const std::vector<int16_t> clip = [] {
    std::vector<int16_t> l = sarnovi::synth::music_like(kSeconds, kRate, 21);
    std::vector<int16_t> r = sarnovi::synth::music_like(kSeconds, kRate, 22);
    return sarnovi::synth::interleave(l, r);
  }();
  return clip;
}

void BM_Resample44100StereoTo8000Mono(benchmark::State& state) {
  const std::vector<int16_t>& clip = stereo_clip();
  const size_t bytes = clip.size() * 2;
  int32_t out = 0;
  for (auto _ : state) {
    unsigned char* buf = new unsigned char[bytes];
    std::memcpy(buf, clip.data(), bytes);
    out = resample(buf, static_cast<int32_t>(bytes), kRate, 2, 1);
    benchmark::DoNotOptimize(buf[0]);
    delete[] buf;
  }
  state.counters["out_samples"] = out;
  state.counters["audio_s_per_s"] =
      benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Resample44100StereoTo8000Mono)->Unit(benchmark::kMillisecond);

void BM_ConverterOnly44100To8000(benchmark::State& state) {
  const std::vector<int16_t> mono = sarnovi::synth::music_like(kSeconds, kRate, 21);
  const double factor = 8000.0 / kRate;
  const int32_t outCount = static_cast<int32_t>(factor * static_cast<double>(mono.size()));
  std::vector<int16_t> out(static_cast<size_t>(outCount) + 2);
  for (auto _ : state) {
    aflibConverter c(true, false, true);
    c.initialize(factor, 1, 1.0);
    int32_t inCount = static_cast<int32_t>(mono.size());
    benchmark::DoNotOptimize(c.resample(inCount, outCount, mono.data(), out.data()));
  }
  state.counters["audio_s_per_s"] =
      benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ConverterOnly44100To8000)->Unit(benchmark::kMillisecond);

}  // namespace
