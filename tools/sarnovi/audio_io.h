// Audio files in, conditioned audio out.
//
// Decoding: libsndfile first (WAV, FLAC, OGG/Vorbis, AIFF, ...), FFmpeg's
// libavformat/libavcodec for the rest (MP3, M4A/AAC as Android's recorder
// writes it, Opus, WebM, ...), or raw 16-bit PCM described by the caller.
// Every decoder delivers interleaved signed 16-bit samples at the file's own
// rate and channel count: no resampling, no mixing. Conditioning to 8000 Hz
// mono is the library's own `resample` chain and nothing else.
//
// A window reads only part of the input: from the start, decoding stops at
// the window's end; from the end, the decoder keeps a ring of the last
// frames. Either way the memory held is the window, not the file.
//
// Use (the library target `sarnovi_audio_io`):
//
//   sarnovi::cli::DecodeOptions opt;
//   opt.window.length_s = 15.0;                 // the first 15 s
//   sarnovi::cli::Audio a = sarnovi::cli::read_audio("take.m4a", opt);
//   // a.pcm: a.frames * a.channels samples at a.rate Hz
//   std::vector<int16_t> pcm8k = sarnovi::cli::condition_audio(a, "take.m4a");
//
// Failures throw sarnovi::cli::ToolError (a std::runtime_error) whose what()
// is one line "FILE: reason".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sarnovi::cli {

// Headerless PCM: signed 16-bit samples, interleaved.
struct RawFormat {
  int rate = 8000;
  int channels = 1;
  bool big_endian = false;
};

// The part of the input to keep, in seconds of the input's own time line
// (converted to frames at the input's rate, rounded to the nearest frame).
struct Window {
  double start_s = 0.0;    // from_end false: frames skipped at the start;
                           // from_end true: frames left out at the end
  double length_s = -1.0;  // < 0: everything after start_s
  bool from_end = false;   // count from the end of the input
};

struct DecodeOptions {
  bool raw = false;  // the input is headerless PCM as `raw_format` says
  RawFormat raw_format;
  Window window;
  // Refuse input whose kept samples would exceed this many bytes (0: the
  // conditioning chain's own limit of 2^31 - 1 bytes).
  int64_t max_bytes = 0;
  // Refuse input whose kept part would need more heap than this to decode
  // and condition (condition_cost_bytes), with a message that says so
  // (0: no such check).
  int64_t memory_budget = 0;
};

struct Audio {
  std::vector<int16_t> pcm;  // interleaved 16-bit samples in host order
  int rate = 0;
  int channels = 0;
  int64_t frames = 0;         // frames in pcm
  int64_t first_frame = 0;    // input frame of pcm[0]
  int64_t total_frames = -1;  // frames in the whole input; -1 when decoding stopped early
  bool more_after = false;    // the input goes on after the kept frames
  std::string format;         // e.g. "WAV (Microsoft) / Signed 16 bit PCM", "MP3 (FFmpeg mp3float)"
};

// Decodes a file ("-" reads standard input, held in memory whole unless it is
// raw PCM). Throws bad input naming the file: missing or unreadable,
// unsupported format, no audio frames, too long.
Audio read_audio(const std::string& path, const DecodeOptions& options = {});

// Conditions the audio with the library's `resample` (byte order, down-mix,
// DC removal, rate conversion to 8000 Hz, normalisation). More than two
// channels are first averaged to mono here, because the chain takes one or
// two. Throws bad input when the chain refuses the audio.
std::vector<int16_t> condition_audio(const Audio& audio, const std::string& path);
// The same for interleaved samples held elsewhere (frames x channels values,
// read only), e.g. a caller's array. `path` names the audio in messages.
std::vector<int16_t> condition_audio(const int16_t* pcm, int64_t frames, int rate, int channels,
                                     const std::string& path);

// Peak heap bytes that conditioning `frames` frames needs besides the decoded
// audio itself: the chain's copy, the down-mix, and the 8000 Hz result three
// times (the chain's buffer, the returned copy, a file image made from it).
int64_t condition_cost_bytes(int64_t frames, int rate, int channels);

// 8000 Hz mono 16-bit file image, built in memory so that it can be written
// atomically or to standard output.
enum class AudioContainer { kWav, kFlac, kRaw };
std::vector<uint8_t> encode_audio_file(const std::vector<int16_t>& pcm, int rate,
                                       AudioContainer container);

// FFmpeg's own warnings on standard error ("sarnovi: ffmpeg: ..."); off by
// default.
void set_decoder_messages(bool shown);

// True when a decoder here has a reader for files with this extension (lower
// case): libsndfile's formats and FFmpeg's demuxers' extensions.
bool is_audio_extension(const std::string& ext);

}  // namespace sarnovi::cli
