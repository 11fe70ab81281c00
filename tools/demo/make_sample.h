// The bundled demo sample, generated deterministically: about 6 s of
// music-like audio followed by a hummed melody, stereo 16-bit at 44.1 kHz.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sarnovi::demo {

struct Clip {
  std::vector<int16_t> interleaved;  // left, right
  int rate = 0;
  int channels = 0;
  size_t frames() const { return channels > 0 ? interleaved.size() / channels : 0; }
};

constexpr int kSampleRate = 44100;

// Builds the sample; the same bytes on every run and every IEEE-754 target.
Clip make_sample();

// Writes the sample as a 16-bit PCM WAV file. False on an I/O error.
bool write_sample(const std::string& path);

// Reads a 16-bit PCM WAV file (1 or 2 channels). False when the file is
// missing, truncated or in another format.
bool read_wav(const std::string& path, Clip* clip);

}  // namespace sarnovi::demo
