// Query by humming, offline: melodies from Standard MIDI Files turned into
// reference contours in the unit of the humming records, and a matcher that
// ranks them for the records a recognition session makes.
//
// Units. A humming record is 130 floats, one per 50 ms: log2 of the pitch in
// Hz, the phrase's mean moved to 7.0 and every value folded to within an
// octave of 6.0 .. 8.0, gaps filled with the pitch before them, 0.0 after the
// phrase's end. A reference contour uses the same 50-ms grid and log2 Hz at
// the melody's own key, with 0.0 for a rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sarnovi::melody {

// One line, without the file name: "no notes", "only drums (channel 10)", ...
class MelodyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --- MIDI files -----------------------------------------------------------

struct MidiNote {
  double onset_s = 0;     // from the start of the file, through its tempo map
  double duration_s = 0;  // note-on to note-off (or to the end of its track)
  int key = 60;           // MIDI key, 69 = A4 = 440 Hz
  int channel = 0;        // 0..15 (9 is the General MIDI drum channel)
  int track = 0;          // 0-based track number in the file
};

// Which notes are the melody. -1 chooses automatically: the track and
// channel with the most notes in the singing range (keys 48..84, C3..C6),
// never the drum channel; ties go to the lower track, then the lower channel.
struct MelodyChoice {
  int track = -1;    // 0-based
  int channel = -1;  // 0-based (shown to users as 1..16)
};

struct Melody {
  std::string title;  // the first track name in the file, or empty
  int track = 0;
  int channel = 0;
  std::vector<MidiNote> notes;  // of the chosen track and channel, by onset
  double length_s = 0;          // end of the last melody note
};

// Limits a file must keep to be taken as a melody.
constexpr double kMinBpm = 10;        // slower quarter notes are a broken tempo map
constexpr double kMaxBpm = 1000;      // faster ones too
constexpr double kMaxLengthS = 3600;  // a melody of more than an hour is not one
constexpr int kSingLow = 48;          // singing range, MIDI keys
constexpr int kSingHigh = 84;

// Reads a Standard MIDI File (format 0 or 1) from memory with libsmf and
// takes its melody. Throws MelodyError: damaged or not a MIDI file, no notes,
// only drums, a tempo outside kMinBpm..kMaxBpm, too long, or a chosen
// track/channel that has no notes.
Melody read_midi_melody(const std::vector<uint8_t>& bytes, const MelodyChoice& choice = {});

// --- contours -------------------------------------------------------------

constexpr double kFrameS = 0.05;    // the records' grid
constexpr int kRecordValues = 130;  // values per humming record
constexpr size_t kRecordBytes = kRecordValues * 4;

// Reference contour: frame i covers [i * 50 ms, (i + 1) * 50 ms); its value
// is log2 of the pitch of the highest melody note sounding at the frame's
// centre, or 0.0 when none is (a rest).
std::vector<float> melody_contour(const Melody& melody);

// log2 of a MIDI key's pitch in Hz (equal temperament, A4 = 440 Hz).
double key_log2_hz(int key);

// The records of a humming-record file: each record's values up to its last
// non-zero value. Throws MelodyError when the size is not a whole number of
// 520-byte records, a value is not finite, or no record holds a value.
std::vector<std::vector<float>> parse_hum_records(const std::vector<uint8_t>& bytes);

// --- matching -------------------------------------------------------------

struct MatcherConfig {
  double min_tempo = 0.5;  // query duration / melody duration, accepted range
  double max_tempo = 2.0;
  int candidates = 24;        // melodies per record kept from the note alignment
  int results = 10;           // results handed out per ranking
  double clip = 0.25;         // largest cost of one frame, in octaves (3 semitones)
  double band_frames = 12;    // frame alignment: half width of the band at the start
  double band_growth = 0.3;   // and its growth per melody frame
  double step_cost = 0.05;    // frame alignment: cost of a step off the diagonal
  double note_weight = 0.01;  // distance taken off per unit of note-alignment score per note
};

// One melody of a ranking.
struct MatchResult {
  int64_t melody = 0;     // the id given to MelodyMatcher::add
  double score = 0;       // 0..1: 1 - mean frame cost / clip
  double distance = 0;    // mean frame cost in octaves (lower is better)
  double offset_s = 0;    // where the record's first value lies in the melody
  double tempo = 1;       // melody time per query time along the alignment
  double transpose = 0;   // semitones to add to the melody to reach the query level
  double confidence = 0;  // of the first result only: 0 (a tie) .. 1 (clear)
};

struct RecordRanking {
  int record = 0;  // index in the query
  int values = 0;  // values of the record
  std::vector<MatchResult> results;
};

struct QueryRanking {
  std::vector<RecordRanking> records;
  std::vector<MatchResult> overall;  // records' distances combined, by length
};

// Holds the melodies in memory and ranks them. Not thread-safe for add; any
// number of threads may call match at once.
class MelodyMatcher {
 public:
  explicit MelodyMatcher(MatcherConfig config = {});
  ~MelodyMatcher();
  MelodyMatcher(const MelodyMatcher&) = delete;
  MelodyMatcher& operator=(const MelodyMatcher&) = delete;

  // Adds a reference contour (as melody_contour makes) under an id.
  void add(int64_t id, const std::vector<float>& contour);
  size_t size() const;

  QueryRanking match(const std::vector<std::vector<float>>& records) const;

  struct Impl;

 private:
  Impl* impl_;
};

// --- evaluation measures -----------------------------------------------------

// Rank (1-based) of the expected melody in a ranking, 0 when absent.
int rank_of(const std::vector<MatchResult>& results, int64_t expected);

struct RankStats {
  int queries = 0;
  int top1 = 0;
  int top10 = 0;
  double reciprocal_sum = 0;  // MRR = reciprocal_sum / queries (absent counts 0)
  void add(int rank) {
    ++queries;
    if (rank == 1) ++top1;
    if (rank >= 1 && rank <= 10) ++top10;
    if (rank >= 1) reciprocal_sum += 1.0 / rank;
  }
  double mrr() const { return queries ? reciprocal_sum / queries : 0; }
};

}  // namespace sarnovi::melody
