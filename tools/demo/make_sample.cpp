/*
 * Composes the demo clip from stereo music followed by a stereo hum, and stores and loads clips as
 * 16-bit PCM WAV. The two parts can be joined end to end because both are interleaved pairs made
 * at kSampleRate. read_wav does not depend on the generator: it loads the whole file, walks its
 * chunks and changes the caller's Clip only once it accepts a data chunk.
 */
#include "tools/demo/make_sample.h"

#include <cstdio>
#include <cstring>

#include "tests/support/synth.h"

namespace sarnovi::demo {

namespace {

constexpr double kMusicSeconds = 5.0;  // with the hum the take fits a 15-s session

// A source placed off centre: the right channel is a mix of the left one and
// a second, independent part.
std::vector<int16_t> stereo_music() {
  std::vector<int16_t> a = sarnovi::synth::music_like(kMusicSeconds, kSampleRate, 2026);
  std::vector<int16_t> b = sarnovi::synth::music_like(kMusicSeconds, kSampleRate, 2027);
  std::vector<int16_t> r(a.size());
  // The sum is formed in int, and a weighted mean of two 16-bit values fits 16 bits again.
  for (size_t i = 0; i < a.size(); ++i) r[i] = static_cast<int16_t>((3 * a[i] + b[i]) / 4);
  return sarnovi::synth::interleave(a, r);
}

// The hummed melody, slightly quieter on the right.
std::vector<int16_t> stereo_hum() {
  sarnovi::synth::HumOptions opt;
  opt.rate = kSampleRate;
  sarnovi::synth::Hum h = sarnovi::synth::hummed_melody(sarnovi::synth::default_melody(), opt);
  std::vector<int16_t> r(h.pcm.size());
  // Multiplying first matters, as 4 / 5 alone is 0 in integers.
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<int16_t>(h.pcm[i] * 4 / 5);
  return sarnovi::synth::interleave(h.pcm, r);
}

uint32_t get_u32(const unsigned char* p) {
  // The top byte is widened to unsigned first, because shifting 0x80 or more by 24 would not fit a
  // signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t get_u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

Clip make_sample() {
  Clip c;
  c.rate = kSampleRate;
  c.channels = 2;
  c.interleaved = stereo_music();
  std::vector<int16_t> hum = stereo_hum();
  c.interleaved.insert(c.interleaved.end(), hum.begin(), hum.end());
  return c;
}

bool write_sample(const std::string& path) {
  Clip c = make_sample();
  return sarnovi::synth::write_wav(path, c.interleaved, c.rate, c.channels);
}

bool read_wav(const std::string& path, Clip* clip) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::vector<unsigned char> file;
  unsigned char block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0)
    file.insert(file.end(), block, block + got);
  std::fclose(f);
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    return false;
  }
  int channels = 0, rate = 0, bits = 0, format = 0;
  size_t pos = 12;
  while (pos + 8 <= file.size()) {
    const unsigned char* h = file.data() + pos;
    const uint64_t size = get_u32(h + 4);
    const size_t body = pos + 8;
    // The loop condition guarantees body <= file.size(), so the subtraction cannot wrap.
    if (size > file.size() - body) return false;  // chunk runs past the end of the file
    if (std::memcmp(h, "fmt ", 4) == 0 && size >= 16) {
      format = get_u16(h + 8);
      channels = get_u16(h + 10);
      rate = static_cast<int>(get_u32(h + 12));
      bits = get_u16(h + 22);
    } else if (std::memcmp(h, "data", 4) == 0) {
      // The fmt chunk must come before the data; otherwise format is still 0 and the file is
      // refused.
      if (format != 1 || bits != 16 || (channels != 1 && channels != 2)) return false;
      // An odd last byte is dropped: 7 bytes give 3 samples.
      const size_t samples = static_cast<size_t>(size / 2);
      clip->interleaved.resize(samples);
      for (size_t i = 0; i < samples; ++i) {
        clip->interleaved[i] = static_cast<int16_t>(get_u16(file.data() + body + 2 * i));
      }
      clip->rate = rate;
      clip->channels = channels;
      return true;
    }
    // Chunks are padded to an even length, so a 5-byte body advances by 6.
    pos = body + static_cast<size_t>(size) + (size & 1);
  }
  return false;
}

}  // namespace sarnovi::demo
