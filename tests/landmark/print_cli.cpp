// Usage: print_cli PCM_IN CONDITIONED_OUT PRINT_OUT F T Q0 Q1 Q2 Q3
// Reads 16-bit host-order mono 8000 Hz samples, writes the conditioned
// samples (the preprocessing chain alone) and the landmark print of the same
// input made by gen_nice_matrix. Driven by print_oracle.py.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "landmark/landmark.h"
#include "pcm/pcm.h"

namespace {

bool write_file(const char* path, const void* data, size_t bytes) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = bytes == 0 || std::fwrite(data, 1, bytes, f) == bytes;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) return 2;
  std::vector<int16_t> pcm;
  {
    FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr) return 2;
    int16_t buf[4096];
    size_t got = 0;
    while ((got = std::fread(buf, sizeof(int16_t), 4096, f)) > 0)
      pcm.insert(pcm.end(), buf, buf + got);
    std::fclose(f);
  }
  setting_t_ s = default_setting;
  s.freq_range = std::atoi(argv[4]);
  s.time_range = std::atoi(argv[5]);
  for (int i = 0; i < 4; ++i) s.band_quota[i] = std::atoi(argv[6 + i]);

  // The chain alone, on a copy in the chain's buffer type.
  unsigned char* buf = new unsigned char[2 * pcm.size() + 200];
  std::memcpy(buf, pcm.data(), 2 * pcm.size());
  uint32_t count = static_cast<uint32_t>(pcm.size()), rate = 8000;
  short channels = 1;
  const int rc = preprocessing(buf, count, rate, 2, channels, true, 8000);
  const bool cond_ok = rc == 0 && write_file(argv[2], buf, 2 * static_cast<size_t>(count));
  delete[] buf;
  if (!cond_ok) return 3;

  char* out = nullptr;
  const int n = gen_nice_matrix(pcm.data(), static_cast<int>(pcm.size()), out, s);
  const bool ok = write_file(argv[3], out, n > 0 ? static_cast<size_t>(n) : 0);
  delete[] out;
  return ok ? 0 : 4;
}
