// Runs one workload of peers_bench once, for instruction-count profiles:
//   valgrind --tool=callgrind --callgrind-out-file=cg.out
//       ./build/bench/profile_driver landmark|pitch|resample44|resample48|session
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

int landmark() {
  std::vector<int16_t> pcm = bench_inputs::music_8k_15s();
  setting_t_ s = default_setting;
  char* out = nullptr;
  const int len = gen_nice_matrix(pcm.data(), static_cast<int>(pcm.size()), out, s);
  delete[] out;
  return len > 0 ? 0 : 1;
}

int pitch() {
  const auto& pcm = bench_inputs::hum_8k_15s();
  pitch_t* p = pitch_create(8000.0f, 10.0f);
  if (!p) return 1;
  const int r = pitch_do(p, pcm.data(), static_cast<int64_t>(pcm.size()));
  pitch_destroy(p);
  return r == 0 ? 0 : 1;
}

int resample(int rate) {
  const std::vector<int16_t> in = bench_inputs::music_10s(rate);
  auto* buf = new unsigned char[2 * in.size()];
  std::memcpy(buf, in.data(), 2 * in.size());
  uint32_t count = static_cast<uint32_t>(in.size()), r = static_cast<uint32_t>(rate);
  const int status = ConvertSampleRate(buf, count, r, 2, 1, 8000);
  delete[] buf;
  return status == 0 ? 0 : 1;
}

// The take of session_bench: 15 s of hummed audio in 4096-byte blocks, type 0.
int session() {
  std::vector<int16_t> pcm = bench_inputs::hum_8k_15s();
  auto s = std::make_unique<SarnoviClientSession>();
  s->mType = 0;
  for (size_t i = 0; i < pcm.size(); i += 2048)
    s->resume(pcm.data() + i, static_cast<int>(std::min<size_t>(2048, pcm.size() - i)));
  s->stop();
  return s->mQbhCount > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "landmark") return landmark();
  if (what == "pitch") return pitch();
  if (what == "resample44") return resample(44100);
  if (what == "resample48") return resample(48000);
  if (what == "session") return session();
  std::fprintf(stderr, "usage: profile_driver landmark|pitch|resample44|resample48|session\n");
  return 2;
}
