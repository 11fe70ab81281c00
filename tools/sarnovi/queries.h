// The queries, made through the library's public API: the landmark print
// (gen_nice_matrix), the humming records (a recognition session fed block by
// block), and what the plot shows (the extractor's spectrogram, the pitch
// tracker's contour).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "landmark/landmark.h"

namespace sarnovi::cli {

constexpr int kRate = 8000;                  // the library's sample rate
constexpr int32_t kSessionSamples = 120000;  // a session holds 15 s
constexpr int32_t kHumDueSamples = 30400;    // a phrase needs more than 3.8 s behind it
constexpr uint32_t kMinPrintSamples = 4000;  // the extractor needs half a second

// Reads extraction settings from NAME=VALUE pairs such as
// "freqRange=20,bandQuota0=3" (the Java layer's names; also freq_range and
// freq-range; unnamed slots keep their defaults), or from the seven (or
// eight) values in slot order ("40,15,6,6,6,6,0"), or from a file holding
// either when `arg` names a file. Throws bad input naming the file or the
// list: unknown name, wrong number of values, a value that is not a 32-bit
// integer.
setting_t_ parse_settings(const std::string& arg);
// "freqRange, timeRange, ..." in slot order.
std::string settings_names();

// The landmark print of 8000 Hz mono audio: the whole take, or for
// seconds > 0 its last seconds * 8000 samples (as a session's getExtFp
// takes them). Throws bad input naming `file` when the audio is too short or
// the extractor makes no print.
std::vector<uint8_t> make_print(const std::vector<int16_t>& pcm, int seconds, setting_t_ settings,
                                const std::string& file);

// One phrase start of a humming session and what became of it.
struct Phrase {
  enum State { kWaiting, kRecord, kRejected, kConsumed };
  int32_t time_ms = 0;
  State state = kWaiting;
  int record = -1;      // index of its record (kRecord)
  int32_t end_ms = -1;  // end of the audio handed to the record's pipeline (kRecord)
};

struct HumResult {
  std::vector<uint8_t> records;  // 520 bytes each, in production order
  std::vector<Phrase> phrases;   // in registration order
  int32_t take_samples = 0;      // audio the session accepted
  bool capped = false;           // the session's 15 s were full before the audio ended
  bool ambiguous = false;        // some phrases could not be matched to records (big blocks)
};

// Feeds the audio to a new session of type 2 (humming only) or 0 in blocks of
// block_bytes bytes (even, positive), as a recording app would, then stops it
// and fetches the records. Never throws for audio that yields no record; the
// caller decides.
HumResult run_hum(const std::vector<int16_t>& pcm, int type, int block_bytes);
const char* phrase_state_name(Phrase::State s);

// Pitch contour of the take (first 15 s), one value per 10 ms: Hz when
// voiced, 0 when unvoiced, as the humming scheduler reads the tracker.
std::vector<float> pitch_contour(const std::vector<int16_t>& pcm);

// The extractor's power spectrogram of the take (first 15 s), in dB:
// db[frame * 1024 + bin] for bins 0..1023. Empty when the extractor fails.
struct Spectrogram {
  int frames = 0;
  std::vector<float> db;
};
Spectrogram extractor_spectrogram(const std::vector<int16_t>& pcm, setting_t_ settings);

}  // namespace sarnovi::cli
