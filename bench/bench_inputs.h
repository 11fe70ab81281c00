// Fixed inputs shared by the side-by-side benchmarks (peers_bench) and the
// quality figures (quality): the same samples go to our code and to the peers.
// Everything comes from tests/support/synth.h, so it is identical on every run
// and every CPU.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/synth.h"

namespace bench_inputs {

// 15 s of music-like audio at 8000 Hz: the landmark query and Chromaprint.
inline const std::vector<int16_t>& music_8k_15s() {
  static const std::vector<int16_t> pcm = sarnovi_synth::music_like(15.0, 8000.0, 1);
  return pcm;
}

// 10 s of music-like mono audio at `rate` Hz: rate conversion throughput.
inline std::vector<int16_t> music_10s(int rate) {
  return sarnovi_synth::music_like(10.0, static_cast<double>(rate), 3);
}

// A hummed take of at least 15 s at 8000 Hz: the default melody's four
// phrases cycled until the audio is long enough, then cut to 15 s.
inline sarnovi_synth::Hum hum_15s(const sarnovi_synth::HumOptions& opt = {}, int transpose = 0) {
  std::vector<std::vector<int>> phrases;
  const auto m = sarnovi_synth::default_melody();
  // 4 phrases of 4..5 notes at 0.40 s plus 0.45 s pauses take about 9.5 s.
  for (int i = 0; i < 8; ++i) {
    std::vector<int> p = m[static_cast<size_t>(i) % m.size()];
    for (int& note : p) note += transpose;
    phrases.push_back(p);
  }
  sarnovi_synth::Hum h = sarnovi_synth::hummed_melody(phrases, opt);
  const size_t n = static_cast<size_t>(15.0 * opt.rate);
  h.pcm.resize(n, 0);
  h.f0.resize(n / static_cast<size_t>(opt.rate / 100.0), 0.0);
  return h;
}

inline const std::vector<int16_t>& hum_8k_15s() {
  static const std::vector<int16_t> pcm = hum_15s().pcm;
  return pcm;
}

}  // namespace bench_inputs
