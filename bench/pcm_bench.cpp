// Conditioning throughput: 10 s of 44.1 kHz stereo to 8000 Hz mono through
// the native resample entry (down-mix, DC offset, conversion, normalisation),
// the converter alone on the down-mixed signal, and the DC offset stage on
// music whose offset is within the tolerance (the common case), decided from
// the closed form of the mean or by the measuring loop (g_dc_offset_plain).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "pcm/level_rows.h"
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

// Arguments: rate (8000: the landmark query's 15 s take; 44100: 10 s), and 1
// to run the measuring loop.
void BM_RemoveDCOffset(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  const double seconds = rate == 8000 ? 15.0 : kSeconds;
  const std::vector<int16_t> music = sarnovi::synth::music_like(seconds, rate, 21);
  const auto n = static_cast<uint32_t>(music.size());
  // The offset is tolerated, so the buffer stays as it is between iterations.
  unsigned char* buf = new unsigned char[music.size() * 2];
  std::memcpy(buf, music.data(), music.size() * 2);
  sarnovi::pcm::g_dc_offset_plain = state.range(1) == 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RemoveDCOffset(buf, n, rate, 2, 1));
    benchmark::ClobberMemory();
  }
  sarnovi::pcm::g_dc_offset_plain = false;
  if (std::memcmp(buf, music.data(), music.size() * 2) != 0) state.SkipWithError("offset removed");
  delete[] buf;
  state.counters["ns_per_sample"] = benchmark::Counter(
      static_cast<double>(n) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RemoveDCOffset)
    ->ArgNames({"rate", "plain"})
    ->Args({8000, 0})
    ->Args({8000, 1})
    ->Args({44100, 0})
    ->Args({44100, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
