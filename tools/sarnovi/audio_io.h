// Audio files through libsndfile, and conditioning through the library's own
// resample chain (any rate and channel count in, 8000 Hz mono 16-bit out).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sarnovi::cli {

struct Audio {
  std::vector<int16_t> pcm;  // interleaved 16-bit samples in host order
  int rate = 0;
  int channels = 0;
  int64_t frames = 0;
  std::string format;  // e.g. "WAV (Microsoft) / Signed 16 bit PCM"
};

// Reads WAV, FLAC, OGG and every other format libsndfile knows; "-" reads
// standard input. Throws bad input naming the file: missing or unreadable,
// unsupported format, no audio frames, too long for the conditioning chain.
Audio read_audio(const std::string& path);

// Conditions the audio with the library's `resample` (byte order, down-mix,
// DC removal, rate conversion to 8000 Hz, normalisation). More than two
// channels are first averaged to mono here, because the chain takes one or
// two. Throws bad input when the chain refuses the audio.
std::vector<int16_t> condition_audio(const Audio& audio, const std::string& path);

// 8000 Hz mono 16-bit file image (WAV, or FLAC for a ".flac" name), built in
// memory so that it can be written atomically or to standard output.
std::vector<uint8_t> encode_audio_file(const std::vector<int16_t>& pcm, int rate, bool flac);

// True when libsndfile has a reader for files with this extension (lower case).
bool is_audio_extension(const std::string& ext);

}  // namespace sarnovi::cli
