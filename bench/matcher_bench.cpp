// Reference matcher: indexing speed (seconds of audio per second on one
// core) and the cost of one 10-s query against SQLite indexes of 1, 10 and
// 100 hours.
//
//   ./build/bench/matcher_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//
// Indexing runs on the bundled clips of real music (tests/data/matcher,
// decoded once): conditioning with the library's chain, whole-track prints,
// hashes and the SQLite transaction.
//
// The large indexes are made once and kept in $SARNOVI_BENCH_DIR (default
// /tmp/sarnovi-matcher-bench). Their records come from an existing index
// named by $SARNOVI_BENCH_RECORDS (e.g. the evaluation index of
// docs/matching.md: real music), else from music-like synthetic audio; copies
// transposed by a few bins (a new set of hash values with the same
// distribution) fill them up to the size. A query is 10 s of one reference's
// records with 30 % of them dropped.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "matcher/matcher.h"
#include "pcm/pcm.h"
#include "tests/support/synth.h"

namespace {

namespace fs = std::filesystem;
using sarnovi::matcher::Index;
using sarnovi::matcher::Record;

struct Clip {
  std::vector<int16_t> pcm;
  int rate = 0;
  int channels = 0;
};

const std::vector<Clip>& clips() {
  static std::vector<Clip> c = [] {
    std::vector<Clip> out;
    for (const char* n : {"knolls", "frantic", "heroes_rite", "wanderer"}) {
      std::string p = std::string(SARNOVI_MATCHER_DATA) + "/" + n + ".ogg";
      SF_INFO info{};
      SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
      if (!f) continue;
      Clip clip;
      clip.rate = info.samplerate;
      clip.channels = info.channels;
      clip.pcm.resize(static_cast<size_t>(info.frames * info.channels));
      sf_readf_short(f, clip.pcm.data(), info.frames);
      sf_close(f);
      out.push_back(std::move(clip));
    }
    return out;
  }();
  return c;
}

std::vector<int16_t> condition(const Clip& c) {
  const size_t bytes = c.pcm.size() * 2;
  unsigned char* buf = new unsigned char[bytes];
  std::copy(reinterpret_cast<const unsigned char*>(c.pcm.data()),
            reinterpret_cast<const unsigned char*>(c.pcm.data()) + bytes, buf);
  int n = resample(buf, static_cast<int32_t>(bytes), c.rate, c.channels, 1);
  std::vector<int16_t> out(n > 0 ? static_cast<size_t>(n) : 0);
  std::copy(reinterpret_cast<int16_t*>(buf), reinterpret_cast<int16_t*>(buf) + out.size(),
            out.begin());
  delete[] buf;
  return out;
}

std::string bench_dir() {
  const char* d = std::getenv("SARNOVI_BENCH_DIR");
  std::string dir = d && *d ? d : "/tmp/sarnovi-matcher-bench";
  fs::create_directories(dir);
  return dir;
}

// Whole-track indexing: conditioning, prints, hashes, one transaction per clip.
void BM_IndexClips(benchmark::State& state) {
  const auto& c = clips();
  if (c.empty()) {
    state.SkipWithError("bundled clips not found");
    return;
  }
  double audio_s = 0;
  for (const auto& clip : c) audio_s += double(clip.pcm.size()) / clip.channels / clip.rate;
  const std::string path = bench_dir() + "/index-speed.db";
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(path + s);
    sarnovi::store::OpenOptions o;
    o.write = o.create = true;
    auto index = Index::open(path, o);
    state.ResumeTiming();
    int k = 0;
    for (const auto& clip : c) {
      std::vector<int16_t> pcm = condition(clip);
      index->add("clip" + std::to_string(k), "digest" + std::to_string(k), pcm.data(), pcm.size());
      ++k;
    }
  }
  state.counters["audio_s_per_s"] =
      benchmark::Counter(audio_s * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IndexClips)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole-track prints alone (no conditioning, no storage).
void BM_TrackRecords(benchmark::State& state) {
  std::vector<int16_t> pcm = sarnovi::synth::music_like(60.0, 8000.0, 5);
  for (auto _ : state) {
    auto r =
        sarnovi::matcher::track_records(pcm.data(), pcm.size(), sarnovi::matcher::PrintParams());
    benchmark::DoNotOptimize(r.data());
  }
  state.counters["audio_s_per_s"] =
      benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrackRecords)->Unit(benchmark::kMillisecond);

struct Base {
  std::vector<std::vector<Record>> tracks;
  std::vector<double> seconds;
  std::string source;
  double hours() const {
    double s = 0;
    for (double x : seconds) s += x;
    return s / 3600.0;
  }
};

const Base& base() {
  static Base b = [] {
    Base out;
    const char* src = std::getenv("SARNOVI_BENCH_RECORDS");
    if (src && *src) {
      auto ix = Index::open(src, sarnovi::store::OpenOptions());
      ix->store().exec(
          "SELECT r.seconds, c.records FROM lm_refs r JOIN lm_records c ON c.ref = r.id "
          "ORDER BY r.id",
          {}, [&](const sarnovi::store::Row& row) {
            auto blob = row.blob(1);
            std::vector<Record> rec(blob.size() / 10);
            for (size_t i = 0; i < rec.size(); ++i) {
              const uint8_t* p = blob.data() + i * 10;
              rec[i].frame = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                             uint32_t(p[3]) << 24;
              rec[i].bin = static_cast<uint16_t>(p[4] | p[5] << 8);
              rec[i].energy = 1.0f;
            }
            out.tracks.push_back(std::move(rec));
            out.seconds.push_back(row.real(0));
            return true;
          });
      out.source = std::string("records of ") + src;
    } else {
      for (uint32_t seed = 1; out.hours() < 1.0; ++seed) {
        auto pcm = sarnovi::synth::music_like(180.0, 8000.0, seed);
        out.tracks.push_back(sarnovi::matcher::track_records(pcm.data(), pcm.size(),
                                                             sarnovi::matcher::PrintParams()));
        out.seconds.push_back(180.0);
      }
      out.source = "music_like synthetic audio";
    }
    return out;
  }();
  return b;
}

// Transposed copy k of a track: bins moved by k (records leaving 0..1023 dropped).
std::vector<Record> transposed(const std::vector<Record>& r, int k) {
  std::vector<Record> o;
  o.reserve(r.size());
  for (const Record& x : r) {
    int b = int(x.bin) + k;
    if (b >= 0 && b <= 1023) o.push_back(Record{x.frame, static_cast<uint16_t>(b), x.energy});
  }
  return o;
}

Index& index_of(int hours) {
  static std::map<int, std::unique_ptr<Index>> open;
  auto it = open.find(hours);
  if (it != open.end()) return *it->second;
  const Base& b = base();
  const std::string path = bench_dir() + "/matcher-" + std::to_string(hours) + "h.db";
  const std::string tag = b.source + ", " + std::to_string(hours) + " h";
  {
    sarnovi::store::OpenOptions o;
    o.write = o.create = true;
    auto ix = Index::open(path, o);
    if (ix->store().meta("bench.source") != tag) {
      ix.reset();
      for (const char* s : {"", "-wal", "-shm"}) fs::remove(path + s);
      ix = Index::open(path, o);
      double filled = 0;
      const sarnovi::matcher::PrintParams p;
      for (int v = 0; filled < hours * 3600.0; ++v) {
        const int k = (v % 2 ? -1 : 1) * ((v + 1) / 2);  // 0, 1, -1, 2, -2, ...
        sarnovi::store::WriteTransaction tx(ix->store());
        for (size_t t = 0; t < b.tracks.size() && filled < hours * 3600.0; ++t) {
          const std::string name = "v" + std::to_string(v) + "-t" + std::to_string(t);
          ix->add_records(name, name, b.seconds[t], transposed(b.tracks[t], k), p);
          filled += b.seconds[t];
        }
        tx.commit();
      }
      sarnovi::store::WriteTransaction tx(ix->store());
      ix->store().set_meta("bench.source", tag);
      tx.commit();
      ix->store().exec("PRAGMA wal_checkpoint(TRUNCATE)", {}, nullptr);
    }
  }
  open[hours] = Index::open(path, sarnovi::store::OpenOptions());
  return *open[hours];
}

// 10 s of records from the third reference (in every index), 30 % dropped (fixed seed).
std::vector<Record> query_records() {
  const Base& b = base();
  const auto& t = b.tracks[std::min<size_t>(2, b.tracks.size() - 1)];
  const uint32_t start = t.empty() ? 0 : t[t.size() / 3].frame;
  std::mt19937 rng(11);
  std::vector<Record> q;
  for (const Record& r : t)
    if (r.frame >= start && r.frame < start + 500 && rng() % 10 >= 3)
      q.push_back(Record{r.frame - start, r.bin, r.energy});
  return q;
}

void BM_Match10s(benchmark::State& state) {
  const int hours = static_cast<int>(state.range(0));
  Index& ix = index_of(hours);
  const std::vector<Record> q = query_records();
  int64_t score = 0;
  for (auto _ : state) {
    auto r = ix.match(q);
    score = r.candidates.empty() ? 0 : r.candidates[0].score;
    benchmark::DoNotOptimize(r);
  }
  auto st = ix.stats();
  state.counters["index_hours"] = st.hours;
  state.counters["index_MiB"] = double(st.bytes) / 1048576.0;
  state.counters["hashes"] = double(st.hashes);
  state.counters["best_score"] = double(score);
  state.counters["query_records"] = double(q.size());
}
BENCHMARK(BM_Match10s)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The same query with the optional speed search (+-3 % in 0.2 % steps).
void BM_Match10sSpeedSearch(benchmark::State& state) {
  Index& ix = index_of(static_cast<int>(state.range(0)));
  const std::vector<Record> q = query_records();
  sarnovi::matcher::MatchOptions o;
  o.speed_search = true;
  for (auto _ : state) benchmark::DoNotOptimize(ix.match(q, o));
}
BENCHMARK(BM_Match10sSpeedSearch)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
