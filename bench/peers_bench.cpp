// Our code and the libraries a developer would otherwise pick, in the same
// run on the same samples (bench/bench_inputs.h):
//   - landmark query (gen_nice_matrix) vs Chromaprint's default fingerprint,
//     15 s of 8000 Hz music-like audio, and the worst cases: the hummed
//     take, a clipped master, a pure tone and full-scale noise;
//   - pitch contour (pitch_do, 10 ms step) vs aubio yin and yinfft (window
//     1024, hop 80), 15 s of hummed audio at 8000 Hz;
//   - rate conversion to 8000 Hz (ConvertSampleRate) vs libsamplerate
//     SRC_SINC_FASTEST / SRC_SINC_MEDIUM_QUALITY and soxr quick / low /
//     medium, 10 s of 44.1 kHz and 48 kHz mono, 16-bit in and out.
// MD5 vs OpenSSL is in crypto_bench; the session in session_bench. The peers
// are linked into this program only. bench/compare turns the JSON output into
// one table of ratios.
//   ./build/bench/peers_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "humming/humming.h"
#include "landmark/landmark.h"
#include "pcm/pcm.h"

#ifdef SARNOVI_BENCH_CHROMAPRINT
#include <chromaprint.h>
#endif
#ifdef SARNOVI_BENCH_AUBIO
#include <aubio/aubio.h>
#endif
#ifdef SARNOVI_BENCH_SAMPLERATE
#include <samplerate.h>
#endif
#ifdef SARNOVI_BENCH_SOXR
#include <soxr.h>
#endif

namespace {

constexpr double kPitchSeconds = 15.0;
constexpr int kPitchHop = 80;       // 10 ms at 8000 Hz
constexpr int kAubioWindow = 1024;  // aubio's usual window for 8-16 kHz audio

// Seconds of audio handled per second of wall time; the compare script
// divides times, this counter only helps reading the raw output.
void set_realtime(benchmark::State& state, double audio_seconds) {
  state.counters["x_realtime"] =
      benchmark::Counter(audio_seconds * state.iterations(), benchmark::Counter::kIsRate);
}

// ---------------------------------------------------------------------------
// Landmark query vs Chromaprint

void landmark_ours(benchmark::State& state, const std::vector<int16_t>& pcm) {
  std::vector<int16_t> copy = pcm;  // gen_nice_matrix copies; it does not write its input
  setting_t_ s = default_setting;
  int len = 0;
  for (auto _ : state) {
    char* out = nullptr;
    len = gen_nice_matrix(copy.data(), static_cast<int>(copy.size()), out, s);
    benchmark::DoNotOptimize(out);
    delete[] out;
  }
  state.counters["print_bytes"] = len;
  set_realtime(state, static_cast<double>(pcm.size()) / 8000.0);
}
void BM_Landmark_Ours(benchmark::State& state) {
  landmark_ours(state, sarnovi::bench::music_8k_15s());
}
BENCHMARK(BM_Landmark_Ours)->Unit(benchmark::kMillisecond);
// The worst cases: BM_Landmark_Ours/hum_take, /clipped_master, /tone, /noise.
void BM_Landmark_Ours_Worst(benchmark::State& state, size_t which) {
  landmark_ours(state, sarnovi::bench::worst_case(which).pcm);
}

#ifdef SARNOVI_BENCH_CHROMAPRINT
void landmark_chromaprint(benchmark::State& state, const std::vector<int16_t>& pcm) {
  ChromaprintContext* ctx = chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT);
  int size = 0;
  for (auto _ : state) {
    chromaprint_start(ctx, 8000, 1);
    chromaprint_feed(ctx, pcm.data(), static_cast<int>(pcm.size()));
    chromaprint_finish(ctx);
    uint32_t* fp = nullptr;
    chromaprint_get_raw_fingerprint(ctx, &fp, &size);
    benchmark::DoNotOptimize(fp);
    chromaprint_dealloc(fp);
  }
  chromaprint_free(ctx);
  state.counters["fp_words"] = size;
  set_realtime(state, static_cast<double>(pcm.size()) / 8000.0);
}
void BM_Landmark_Chromaprint(benchmark::State& state) {
  landmark_chromaprint(state, sarnovi::bench::music_8k_15s());
}
BENCHMARK(BM_Landmark_Chromaprint)->Unit(benchmark::kMillisecond);
void BM_Landmark_Chromaprint_Worst(benchmark::State& state, size_t which) {
  landmark_chromaprint(state, sarnovi::bench::worst_case(which).pcm);
}
#endif

// Registered with the input's name: BM_Landmark_Ours/tone, BM_Landmark_Chromaprint/tone, ...
[[maybe_unused]] const bool kWorstRegistered = [] {
  for (size_t i : {sarnovi::bench::kHumTake, sarnovi::bench::kClippedMaster, sarnovi::bench::kTone,
                   sarnovi::bench::kNoise}) {
    const std::string name = sarnovi::bench::worst_case(i).name;
    benchmark::RegisterBenchmark(("BM_Landmark_Ours/" + name).c_str(), BM_Landmark_Ours_Worst, i)
        ->Unit(benchmark::kMillisecond);
#ifdef SARNOVI_BENCH_CHROMAPRINT
    benchmark::RegisterBenchmark(("BM_Landmark_Chromaprint/" + name).c_str(),
                                 BM_Landmark_Chromaprint_Worst, i)
        ->Unit(benchmark::kMillisecond);
#endif
  }
  return true;
}();

// ---------------------------------------------------------------------------
// Pitch contour vs aubio

// The tracker is created once (its frame table is sized for 100 minutes) and
// reset before each take, as a session pass would reuse it.
void BM_Pitch_Ours(benchmark::State& state) {
  const auto& pcm = sarnovi::bench::hum_8k_15s();
  pitch_t* p = pitch_create(8000.0f, 10.0f);
  if (!p) {
    state.SkipWithError("pitch_create failed");
    return;
  }
  for (auto _ : state) {
    pitch_reset(p);
    benchmark::DoNotOptimize(pitch_do(p, pcm.data(), static_cast<int64_t>(pcm.size())));
    benchmark::DoNotOptimize(p->contour);
  }
  state.counters["frames"] = p->frame_count;
  pitch_destroy(p);
  set_realtime(state, kPitchSeconds);
}
BENCHMARK(BM_Pitch_Ours)->Unit(benchmark::kMillisecond);

#ifdef SARNOVI_BENCH_AUBIO
// aubio works on floats: the 16-bit conversion of each hop is part of the job.
void aubio_pitch_take(benchmark::State& state, const char* method) {
  const auto& pcm = sarnovi::bench::hum_8k_15s();
  aubio_pitch_t* p = new_aubio_pitch(method, kAubioWindow, kPitchHop, 8000);
  aubio_pitch_set_unit(p, "Hz");
  fvec_t* in = new_fvec(kPitchHop);
  fvec_t* out = new_fvec(1);
  const size_t hops = pcm.size() / kPitchHop;
  std::vector<float> contour(hops);
  for (auto _ : state) {
    for (size_t h = 0; h < hops; ++h) {
      const int16_t* src = pcm.data() + h * kPitchHop;
      for (int i = 0; i < kPitchHop; ++i) in->data[i] = src[i] * (1.0f / 32768.0f);
      aubio_pitch_do(p, in, out);
      contour[h] = out->data[0];
    }
    benchmark::DoNotOptimize(contour.data());
  }
  del_fvec(out);
  del_fvec(in);
  del_aubio_pitch(p);
  state.counters["frames"] = static_cast<double>(hops);
  set_realtime(state, kPitchSeconds);
}
void BM_Pitch_AubioYin(benchmark::State& state) { aubio_pitch_take(state, "yin"); }
void BM_Pitch_AubioYinFft(benchmark::State& state) { aubio_pitch_take(state, "yinfft"); }
BENCHMARK(BM_Pitch_AubioYin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pitch_AubioYinFft)->Unit(benchmark::kMillisecond);
#endif

// ---------------------------------------------------------------------------
// Rate conversion to 8000 Hz; the argument is the input rate.

const std::vector<int16_t>& resample_input(int rate) {
  static const std::vector<int16_t> in44 = sarnovi::bench::music_10s(44100);
  static const std::vector<int16_t> in48 = sarnovi::bench::music_10s(48000);
  return rate == 44100 ? in44 : in48;
}

// ConvertSampleRate replaces its buffer: each take starts from a fresh copy,
// whose memcpy (under 1 MB) is timed with it.
void BM_Resample_Ours(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const auto& in = resample_input(rate);
  uint32_t produced = 0;
  for (auto _ : state) {
    auto* buf = new unsigned char[2 * in.size()];
    std::memcpy(buf, in.data(), 2 * in.size());
    uint32_t count = static_cast<uint32_t>(in.size()), r = static_cast<uint32_t>(rate);
    if (ConvertSampleRate(buf, count, r, 2, 1, 8000) != 0) state.SkipWithError("conversion failed");
    produced = count;
    benchmark::DoNotOptimize(buf);
    delete[] buf;
  }
  state.counters["out_samples"] = produced;
  set_realtime(state, 10.0);
}
BENCHMARK(BM_Resample_Ours)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

#ifdef SARNOVI_BENCH_SAMPLERATE
// libsamplerate converts floats: the 16-bit conversions both ways are timed.
void src_take(benchmark::State& state, int converter) {
  const int rate = static_cast<int>(state.range(0));
  const auto& in = resample_input(rate);
  const double ratio = 8000.0 / rate;
  std::vector<float> fin(in.size());
  std::vector<float> fout(static_cast<size_t>(in.size() * ratio) + 16);
  std::vector<int16_t> out(fout.size());
  long produced = 0;
  for (auto _ : state) {
    src_short_to_float_array(in.data(), fin.data(), static_cast<int>(in.size()));
    SRC_DATA d{};
    d.data_in = fin.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = fout.data();
    d.output_frames = static_cast<long>(fout.size());
    d.src_ratio = ratio;
    d.end_of_input = 1;
    if (src_simple(&d, converter, 1) != 0) state.SkipWithError("src_simple failed");
    produced = d.output_frames_gen;
    src_float_to_short_array(fout.data(), out.data(), static_cast<int>(produced));
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["out_samples"] = static_cast<double>(produced);
  set_realtime(state, 10.0);
}
void BM_Resample_SrcSincFastest(benchmark::State& s) { src_take(s, SRC_SINC_FASTEST); }
void BM_Resample_SrcSincMedium(benchmark::State& s) { src_take(s, SRC_SINC_MEDIUM_QUALITY); }
BENCHMARK(BM_Resample_SrcSincFastest)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample_SrcSincMedium)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);
#endif

#ifdef SARNOVI_BENCH_SOXR
// soxr reads and writes 16-bit samples itself; no dither, so that the output
// is a function of the input only (as ours is).
void soxr_take(benchmark::State& state, unsigned long quality) {
  const int rate = static_cast<int>(state.range(0));
  const auto& in = resample_input(rate);
  std::vector<int16_t> out(static_cast<size_t>(in.size() * 8000.0 / rate) + 16);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  const soxr_quality_spec_t q = soxr_quality_spec(quality, SOXR_NO_DITHER);
  size_t produced = 0;
  for (auto _ : state) {
    soxr_error_t err = soxr_oneshot(rate, 8000, 1, in.data(), in.size(), nullptr, out.data(),
                                    out.size(), &produced, &io, &q, nullptr);
    if (err) state.SkipWithError(err);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["out_samples"] = static_cast<double>(produced);
  set_realtime(state, 10.0);
}
void BM_Resample_SoxrQuick(benchmark::State& s) { soxr_take(s, SOXR_QQ); }
void BM_Resample_SoxrLow(benchmark::State& s) { soxr_take(s, SOXR_LQ); }
void BM_Resample_SoxrMedium(benchmark::State& s) { soxr_take(s, SOXR_MQ); }
BENCHMARK(BM_Resample_SoxrQuick)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample_SoxrLow)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample_SoxrMedium)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
