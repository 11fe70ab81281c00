// A full 15-second type-0 session: audio fed in 4096-byte blocks, as the
// app's recording thread delivers it, then stopped. Three takes:
//   BM_Session15sType0        the hummed take (sarnovi::synth::session_take_15s);
//   BM_Session15sType0/music  15 s of music (sarnovi::bench::music_8k_15s), where
//                             the passes between 3 and 5 s find no phrase start;
//   BM_Session15sType0/tone   a continuous 440 Hz tone (the worst-case "tone"),
//                             where no pass finds a phrase end.
//
// Reported per take: the wall time of the iteration (all resume calls and
// stop), the slowest single resume call (the longest time the recording
// thread is held, i.e. a scheduler pass), and the time of stop (the final
// pass over the whole take).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/bench_inputs.h"
#include "jni/live_sessions.h"
#include "session/session.h"
#include "tests/support/synth.h"

namespace {

const std::vector<int16_t>& take_15s() {
  static const std::vector<int16_t> pcm = sarnovi::synth::session_take_15s();
  return pcm;
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void session_type0(benchmark::State& state, const std::vector<int16_t>& pcm) {
  constexpr int kBlock = 2048;  // samples in 4096 bytes
  double worst_resume = 0.0, stop_total = 0.0, resume_total = 0.0;
  int records = 0;
  for (auto _ : state) {
    auto s = std::make_unique<SarnoviClientSession>();
    s->mType = 0;
    for (size_t i = 0; i < pcm.size(); i += kBlock) {
      const int n = static_cast<int>(std::min<size_t>(kBlock, pcm.size() - i));
      const auto t0 = Clock::now();
      const int r = s->resume(const_cast<short*>(pcm.data() + i), n);
      const double ms = ms_since(t0);
      benchmark::DoNotOptimize(r);
      resume_total += ms;
      worst_resume = std::max(worst_resume, ms);
    }
    const auto t0 = Clock::now();
    s->stop();
    stop_total += ms_since(t0);
    records = s->mQbhCount;
    benchmark::ClobberMemory();
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["max_resume_ms"] = worst_resume;
  state.counters["resume_total_ms"] = resume_total / it;
  state.counters["stop_ms"] = stop_total / it;
  state.counters["records"] = records;
}

void BM_Session15sType0(benchmark::State& state) { session_type0(state, take_15s()); }
BENCHMARK(BM_Session15sType0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Session15sType0_Music(benchmark::State& state) {
  session_type0(state, sarnovi::bench::music_8k_15s());
}
BENCHMARK(BM_Session15sType0_Music)
    ->Name("BM_Session15sType0/music")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Session15sType0_Tone(benchmark::State& state) {
  session_type0(state, sarnovi::bench::worst_case(sarnovi::bench::kTone).pcm);
}
BENCHMARK(BM_Session15sType0_Tone)
    ->Name("BM_Session15sType0/tone")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same take in a landmark-only session: resume only copies.
void BM_Session15sType1Resume(benchmark::State& state) {
  const std::vector<int16_t>& pcm = take_15s();
  for (auto _ : state) {
    auto s = std::make_unique<SarnoviClientSession>();
    for (size_t i = 0; i < pcm.size(); i += 2048)
      s->resume(const_cast<short*>(pcm.data() + i),
                static_cast<int>(std::min<size_t>(2048, pcm.size() - i)));
    benchmark::DoNotOptimize(s->mWavLen);
  }
}
BENCHMARK(BM_Session15sType1Resume)->Unit(benchmark::kMicrosecond);

// The cost the native methods pay per call for the live-session registry:
// taking and giving back a session (one mutex-guarded lookup and two atomic
// operations). With ->Threads(n) every thread drives its own session, so the
// threads share only the registry's lock.
void BM_SessionCallGuard(benchmark::State& state) {
  const int64_t h = sarnovi::jni::open_session();
  for (auto _ : state) {
    sarnovi::jni::SessionCall c(h);
    benchmark::DoNotOptimize(c->mWavLen);
  }
  sarnovi::jni::close_session(h);
}
BENCHMARK(BM_SessionCallGuard)->ThreadRange(1, 4)->UseRealTime();

// One 4096-byte resume of a landmark-only session (the cheapest session call an
// app makes while recording, a 4 KB copy), as the native method makes it: with
// the guard, and without it as before. The take is reset whenever it fills.
template <bool kGuarded>
void BM_Resume4096(benchmark::State& state) {
  const std::vector<int16_t> pcm = take_15s();
  const int64_t h = sarnovi::jni::open_session();
  SarnoviClientSession plain;
  for (auto _ : state) {
    if (kGuarded) {
      sarnovi::jni::SessionCall c(h);
      if (c->resume(const_cast<short*>(pcm.data()), 2048) != 0) c->mWavLen = 0;
    } else if (plain.resume(const_cast<short*>(pcm.data()), 2048) != 0) {
      plain.mWavLen = 0;
    }
  }
  sarnovi::jni::close_session(h);
}
BENCHMARK(BM_Resume4096<false>)->Name("BM_Resume4096/plain");
BENCHMARK(BM_Resume4096<true>)->Name("BM_Resume4096/guarded");

}  // namespace
