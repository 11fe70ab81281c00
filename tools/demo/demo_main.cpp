// sarnovi_demo: the library's main job on the bundled sample.
//
// 1. writes the generated sample (stereo, 16-bit, 44.1 kHz WAV) to the build
//    directory, 2. reads it back, 3. conditions and resamples it to 8000 Hz
//    mono through `resample`, the entry the app's native method calls,
// 4. prints what happened, and 5. prints the landmark query of the result.
//
// usage: sarnovi_demo [SAMPLE.wav]   (default: the sample in the build directory)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "landmark/landmark.h"
#include "pcm/pcm.h"
#include "session/session.h"
#include "tools/demo/make_sample.h"

#ifndef SARNOVI_DEMO_SAMPLE
#define SARNOVI_DEMO_SAMPLE "sarnovi_sample.wav"
#endif

namespace {

struct Conditioned {
  unsigned char* buf = nullptr;  // array new; released by the holder
  int32_t samples = 0;           // mono 8000 Hz samples at the start of buf
  double ms = 0.0;
  ~Conditioned() { delete[] buf; }
};

bool write_step(const std::string& path) {
  if (!sarnovi::demo::write_sample(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("sample      %s\n", path.c_str());
  return true;
}

bool read_step(const std::string& path, sarnovi::demo::Clip* clip) {
  if (!sarnovi::demo::read_wav(path, clip)) {
    std::fprintf(stderr, "cannot read %s as 16-bit PCM WAV\n", path.c_str());
    return false;
  }
  std::printf("input       %d Hz, %d channel%s, %zu frames, %.2f s\n", clip->rate, clip->channels,
              clip->channels == 1 ? "" : "s", clip->frames(),
              static_cast<double>(clip->frames()) / clip->rate);
  return true;
}

// The app hands its PCM over as little-endian bytes in a buffer of its own.
bool condition_step(const sarnovi::demo::Clip& clip, Conditioned* out) {
  const size_t bytes = clip.interleaved.size() * 2;
  out->buf = new unsigned char[bytes];
  std::memcpy(out->buf, clip.interleaved.data(), bytes);
  const auto t0 = std::chrono::steady_clock::now();
  out->samples = resample(out->buf, static_cast<int32_t>(bytes), clip.rate, clip.channels, 1);
  const auto t1 = std::chrono::steady_clock::now();
  out->ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  if (out->samples <= 0) {
    std::fprintf(stderr, "resample failed\n");
    return false;
  }
  return true;
}

void summary_step(const Conditioned& c) {
  int peak = 0;
  double sum = 0.0;
  for (int32_t i = 0; i < c.samples; ++i) {
    int16_t s;
    std::memcpy(&s, c.buf + 2 * i, 2);
    const int m = s < 0 ? -s : s;
    if (m > peak) peak = m;
    sum += s;
  }
  std::printf("output      8000 Hz, mono, %d samples, %.2f s\n", c.samples, c.samples / 8000.0);
  std::printf("level       peak %d (full scale 32767), DC %.2f\n", peak, sum / c.samples);
  std::printf("time        %.2f ms for down-mix, DC removal, conversion, normalisation\n", c.ms);
}

// A type-0 session fed the 8000 Hz audio in 4096-byte blocks, as the app's
// recording thread delivers it, then stopped: its humming records.
void humming_step(const Conditioned& c) {
  auto* session = new SarnoviClientSession();
  session->mType = 0;
  int16_t block[2048];
  for (int32_t i = 0; i < c.samples; i += 2048) {
    const int n = c.samples - i < 2048 ? c.samples - i : 2048;
    std::memcpy(block, c.buf + 2 * i, 2 * static_cast<size_t>(n));
    if (session->resume(block, n) != 0) break;  // the first block past 15 s is refused
  }
  session->stop();
  char* records = nullptr;
  int len = 0;
  if (session->getQbhFp(records, len) != 0) len = 0;
  const int count = len / 520;
  std::printf("humming     %d record%s of 130 values (log2 Hz, levelled at 7.0)\n", count,
              count == 1 ? "" : "s");
  for (int r = 0; r < count; ++r) {
    std::printf("  record %d:", r);
    for (int k = 0; k < 8; ++k) {
      float v;
      std::memcpy(&v, records + 520 * r + 4 * k, 4);
      std::printf(" %.4f", v);
    }
    std::printf(" ...\n");
  }
  delete[] records;
  delete session;
}

// The landmark query of the conditioned audio, as the app's one-shot print
// method makes it: record count, bytes, the first records, and records per
// band and second.
bool landmark_step(const Conditioned& c) {
  std::vector<int16_t> pcm(static_cast<size_t>(c.samples));
  std::memcpy(pcm.data(), c.buf, pcm.size() * 2);
  setting_t_ settings = default_setting;
  char* print = nullptr;  // array new by gen_nice_matrix, released here
  const int bytes = gen_nice_matrix(pcm.data(), c.samples, print, settings);
  if (bytes <= 0) {
    std::fprintf(stderr, "no landmark print\n");
    return false;
  }
  std::vector<Point> rec(static_cast<size_t>(bytes) / 8);
  std::memcpy(rec.data(), print, static_cast<size_t>(bytes));
  delete[] print;
  std::printf("landmark    %zu records, %d bytes\n", rec.size(), bytes);
  for (size_t i = 0; i < rec.size() && i < 8; ++i)
    std::printf("  record %zu  time %4d (%5d ms)  freq %4d (%7.2f Hz)  energy %.6g\n", i,
                rec[i].time, 20 * rec[i].time, rec[i].freq, rec[i].freq * 3.90625,
                static_cast<double>(rec[i].energy));
  const int seconds = rec.back().time / 50 + 1;
  std::vector<int> per(static_cast<size_t>(seconds) * 4, 0);
  for (const Point& p : rec) ++per[static_cast<size_t>(p.time / 50) * 4 + p.freq / 256];
  std::printf("  second  band0 band1 band2 band3  (0-1, 1-2, 2-3, 3-4 kHz)\n");
  for (int s = 0; s < seconds; ++s)
    std::printf("  %6d  %5d %5d %5d %5d\n", s, per[s * 4], per[s * 4 + 1], per[s * 4 + 2],
                per[s * 4 + 3]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : SARNOVI_DEMO_SAMPLE;
  if (argc <= 1 && !write_step(path)) return 1;
  sarnovi::demo::Clip clip;
  if (!read_step(path, &clip)) return 1;
  Conditioned out;
  if (!condition_step(clip, &out)) return 1;
  summary_step(out);
  if (!landmark_step(out)) return 1;
  humming_step(out);
  return 0;
}
