// Fixed inputs shared by the side-by-side benchmarks (peers_bench,
// session_bench) and the quality figures (quality): the same samples go to our
// code and to the peers. Everything comes from tests/support/synth.h, so it is
// identical on every run and every CPU, and the worst-case takes are the ones
// whose outputs the cross-CPU digest list holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/synth.h"

namespace sarnovi::bench {

// 15 s of music-like audio at 8000 Hz: the landmark query and Chromaprint.
inline const std::vector<int16_t>& music_8k_15s() {
  static const std::vector<int16_t> pcm = sarnovi::synth::music_like(15.0, 8000.0, 1);
  return pcm;
}

// 10 s of music-like mono audio at `rate` Hz: rate conversion throughput.
inline std::vector<int16_t> music_10s(int rate) {
  return sarnovi::synth::music_like(10.0, static_cast<double>(rate), 3);
}

// A hummed take of 15 s at 8000 Hz (sarnovi::synth::hummed_take_15s).
inline sarnovi::synth::Hum hum_15s(const sarnovi::synth::HumOptions& opt = {}, int transpose = 0) {
  return sarnovi::synth::hummed_take_15s(opt, transpose);
}

inline const std::vector<int16_t>& hum_8k_15s() {
  static const std::vector<int16_t> pcm = hum_15s().pcm;
  return pcm;
}

// The worst-case takes (sarnovi::synth::worst_case_takes), by index.
enum WorstCase : size_t { kHumTake = 0, kClippedMaster = 1, kTone = 2, kNoise = 3 };
inline const sarnovi::synth::NamedTake& worst_case(size_t i) {
  static const std::vector<sarnovi::synth::NamedTake> takes = sarnovi::synth::worst_case_takes();
  return takes.at(i);
}

}  // namespace sarnovi::bench
