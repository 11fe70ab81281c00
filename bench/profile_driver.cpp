// Runs one workload of peers_bench once, for instruction-count profiles:
//   valgrind --tool=callgrind --callgrind-out-file=cg.out
//       ./build/bench/profile_driver landmark|pitch|resample44|resample48|session [INPUT]
// INPUT: for landmark, one of the worst cases (hum_take, clipped_master, tone,
// noise) instead of music; for session, music or tone instead of the hummed take.
//   callgrind_annotate cg.out | head -30
// Instruction counts are steady on a loaded machine where wall times are not.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "humming/humming.h"
#include "landmark/landmark.h"
#include "pcm/pcm.h"
#include "session/session.h"

namespace {

const std::vector<int16_t>* worst_case(const std::string& name) {
  for (size_t i = 0; i < 4; ++i)
    if (sarnovi::bench::worst_case(i).name == name) return &sarnovi::bench::worst_case(i).pcm;
  return nullptr;
}

int landmark(const std::string& input) {
  const std::vector<int16_t>* w = worst_case(input);
  if (!input.empty() && !w) return 2;
  std::vector<int16_t> pcm = w ? *w : sarnovi::bench::music_8k_15s();
  setting_t_ s = default_setting;
  char* out = nullptr;
  const int len = gen_nice_matrix(pcm.data(), static_cast<int>(pcm.size()), out, s);
  delete[] out;
  return len > 0 ? 0 : 1;
}

int pitch() {
  const auto& pcm = sarnovi::bench::hum_8k_15s();
  pitch_t* p = pitch_create(8000.0f, 10.0f);
  if (!p) return 1;
  const int r = pitch_do(p, pcm.data(), static_cast<int64_t>(pcm.size()));
  pitch_destroy(p);
  return r == 0 ? 0 : 1;
}

int resample(int rate) {
  const std::vector<int16_t> in = sarnovi::bench::music_10s(rate);
  auto* buf = new unsigned char[2 * in.size()];
  std::memcpy(buf, in.data(), 2 * in.size());
  uint32_t count = static_cast<uint32_t>(in.size()), r = static_cast<uint32_t>(rate);
  const int status = ConvertSampleRate(buf, count, r, 2, 1, 8000);
  delete[] buf;
  return status == 0 ? 0 : 1;
}

// A take of session_bench (hummed, music or tone) in 4096-byte blocks, type 0.
int session(const std::string& input) {
  std::vector<int16_t> pcm;
  if (input.empty())
    pcm = sarnovi::synth::session_take_15s();
  else if (input == "music")
    pcm = sarnovi::bench::music_8k_15s();
  else if (input == "tone")
    pcm = sarnovi::bench::worst_case(sarnovi::bench::kTone).pcm;
  else
    return 2;
  auto s = std::make_unique<SarnoviClientSession>();
  s->mType = 0;
  for (size_t i = 0; i < pcm.size(); i += 2048)
    s->resume(pcm.data() + i, static_cast<int>(std::min<size_t>(2048, pcm.size() - i)));
  s->stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const std::string input = argc > 2 ? argv[2] : "";
  int r = 2;
  if (what == "landmark") r = landmark(input);
  if (what == "pitch") r = pitch();
  if (what == "resample44") r = resample(44100);
  if (what == "resample48") r = resample(48000);
  if (what == "session") r = session(input);
  if (r == 2)
    std::fprintf(stderr,
                 "usage: profile_driver landmark [hum_take|clipped_master|tone|noise]\n"
                 "       profile_driver pitch|resample44|resample48\n"
                 "       profile_driver session [music|tone]\n");
  return r;
}
