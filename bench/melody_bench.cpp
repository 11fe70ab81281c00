// Humming query against 1,000 melodies: the bundled hummed query (two records
// of a session) against Ode to Joy and Twinkle among 998 random melodies of
// 30 to 60 s (80 notes each), on one thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "matcher/melody/melody.h"

namespace {

using namespace sarnovi::melody;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector, not an
// error.
std::vector<uint8_t> data_file(const std::string& name) {
  std::ifstream f(std::string(SARNOVI_MELODY_DATA) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

std::vector<float> random_melody(std::mt19937& rng) {
  std::vector<float> c;
  int key = 60;
  std::uniform_int_distribution<int> step(-3, 3), len(8, 15), rest(0, 9);
  for (int n = 0; n < 80; ++n) {
    // A random walk of at most 3 keys a step, held within 50 to 76: 75 + 3 ends at 76.
    key = std::clamp(key + step(rng), 50, 76);
    const int l = len(rng);
    for (int k = 0; k < l; ++k) c.push_back(static_cast<float>(key_log2_hz(key)));
    // One note in ten on average is followed by four zero values as a rest.
    if (rest(rng) == 0) c.insert(c.end(), 4, 0.0f);
  }
  return c;
}

void BM_HumQuery(benchmark::State& state) {
  MelodyMatcher m;
  m.add(1, melody_contour(read_midi_melody(data_file("twinkle.mid"))));
  m.add(2, melody_contour(read_midi_melody(data_file("ode_band.mid"))));
  // The fixed seed gives the same melodies on each run, and the 100-melody set is the start of the
  // 1000-melody one.
  std::mt19937 rng(1000);
  // Starts at 2 because two tunes are already in: 100 melodies means 98 random ones, with ids 102
  // to 199.
  for (int i = 2; i < state.range(0); ++i) m.add(100 + i, random_melody(rng));
  const auto records = parse_hum_records(data_file("ode_hummed.hum"));
  for (auto _ : state) {
    QueryRanking r = m.match(records);
    benchmark::DoNotOptimize(r);
    // Fails the run unless melody 2 ranks first, so a speed figure never stands for a wrong
    // answer.
    if (r.overall.empty() || r.overall[0].melody != 2) state.SkipWithError("wrong melody");
  }
  state.counters["melodies"] = static_cast<double>(m.size());
}
BENCHMARK(BM_HumQuery)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
