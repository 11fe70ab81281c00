// A program outside the source tree that uses the installed library through
// its public headers: conditions 44.1 kHz audio to 8000 Hz, makes its
// landmark print and signs a text. Writes the input PCM (raw, 16-bit
// little-endian mono) and the print, and prints the signature, so that the
// installed tool can be checked against it.
//
// consumer IN.raw OUT.print
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "crypto/crypto.h"
#include "landmark/landmark.h"
#include "pcm/pcm.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: consumer IN.raw OUT.print\n");
    return 1;
  }
  // Three seconds of three decaying partials that change every half second.
  const int rate = 44100, n = 3 * rate;
  std::vector<int16_t> pcm(n);
  for (int i = 0; i < n; ++i) {
    const int step = i / (rate / 2);
    const double t = static_cast<double>(i % (rate / 2)) / rate;
    double v = 0;
    for (int k = 1; k <= 3; ++k) v += std::sin(2.0 * M_PI * (220.0 + 55.0 * step) * k * t) / k;
    pcm[i] = static_cast<int16_t>(9000.0 * v * std::exp(-3.0 * t));
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(pcm.data(), 2, pcm.size(), f) != pcm.size()) return 2;
  std::fclose(f);

  // The chain may replace the buffer; it must come from array new.
  unsigned char* buf = new unsigned char[pcm.size() * 2];
  std::memcpy(buf, pcm.data(), pcm.size() * 2);
  const int32_t samples = resample(buf, static_cast<int32_t>(pcm.size() * 2), rate, 1, 1);
  if (samples != 24000) {
    std::fprintf(stderr, "resample gave %d samples, expected 24000\n", samples);
    return 3;
  }
  setting_t_ settings = default_setting;
  char* print = nullptr;
  const int len = gen_nice_matrix(reinterpret_cast<short*>(buf), samples, print, settings);
  delete[] buf;
  if (len <= 0 || len % 8 != 0) {
    std::fprintf(stderr, "gen_nice_matrix gave %d bytes\n", len);
    return 4;
  }
  f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(print, 1, static_cast<size_t>(len), f) != static_cast<size_t>(len))
    return 5;
  std::fclose(f);
  delete[] print;

  char sig[33] = {0};
  gen_sig("q=landmark", 10, sig);
  std::printf("%s\n", sig);
  return 0;
}
