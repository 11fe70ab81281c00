// Melodies from MIDI files, reference contours and the melody matcher.
#include "matcher/melody/melody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

namespace {

using namespace sarnovi::melody;

// A missing file is recorded as a failure but does not stop the test; the caller then gets an
// empty vector.
std::vector<uint8_t> data_file(const std::string& name) {
  std::ifstream f(std::string(SARNOVI_MELODY_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

// An empty result means a melody was read. Only MelodyError is turned into text; another exception
// type escapes and fails the calling test.
std::string error_of(const std::vector<uint8_t>& bytes, MelodyChoice choice = {}) {
  try {
    read_midi_melody(bytes, choice);
  } catch (const MelodyError& e) {
    return e.what();
  }
  return "";
}

TEST(MidiMelody, BadFilesGiveOneLineErrors) {
  struct Case {
    std::string file, error;
  } cases[] = {
      {"no_notes.mid", "no notes"},
      {"drums_only.mid", "only drums"},
      {"slow_tempo.mid", "absurd tempo: 3.8 BPM"},
      {"truncated.mid", "damaged MIDI file: chunk 2 declares"},
  };
  for (const auto& c : cases) {
    const std::string e = error_of(data_file(c.file));
    EXPECT_EQ(e.rfind(c.error, 0), 0u) << c.file << ": " << e;
    EXPECT_EQ(e.find('\n'), std::string::npos);
  }
  EXPECT_EQ(error_of({'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
            "not a Standard MIDI File (no MThd header)");
  // Every prefix of a good file is refused cleanly (never an abort in the parser).
  const auto good = data_file("twinkle.mid");
  // The cuts start at 14 bytes, where the header chunk is whole (4 + 4 + 6), and n stays below the
  // full size, so the complete file is never expected to fail.
  for (size_t n = 14; n < good.size(); n += 7) {
    const std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    EXPECT_FALSE(error_of(cut).empty()) << n;
  }
  // Damaged bytes anywhere: a melody or a MelodyError, never a stopped process
  // (libsmf asserts on escaped system-exclusive events and on events cut by
  // the end of their track; the framing check refuses those first).
  const auto band = data_file("ode_band.mid");
  // The fixed seed gives the same 1000 damaged files on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int it = 0; it < 1000; ++it) {
    std::vector<uint8_t> b = band;
    // Adding 14 keeps the header chunk intact, so the damage lands in what follows it and the
    // reader gets past the first check.
    for (int k = 0; k < 3; ++k) b[14 + rng() % (b.size() - 14)] = static_cast<uint8_t>(rng());
    // The text is dropped on purpose: both outcomes pass, and only a crash or a foreign exception
    // fails.
    error_of(b);
  }
}

TEST(MidiMelody, ChoosesTheSingingTrackAndHonoursTheChoice) {
  const auto band = data_file("ode_band.mid");
  const Melody m = read_midi_melody(band);
  EXPECT_EQ(m.title, "Ode to Joy");
  EXPECT_EQ(m.channel, 0);  // not the drums (9), not the bass (1)
  EXPECT_EQ(m.notes.size(), 62u);
  // The bound lies between the two parts: one bass note at 40 or below among the 62 would show
  // that channels were mixed.
  for (const auto& n : m.notes) EXPECT_GE(n.key, 48);  // the bass plays 36..40
  MelodyChoice bass;
  bass.channel = 1;
  const Melody b = read_midi_melody(band, bass);
  EXPECT_EQ(b.channel, 1);
  EXPECT_EQ(b.notes.front().key, 36);
  MelodyChoice drums;
  // Choices count from 0 while messages count from 1: channel 9 is reported as channel 10, and
  // track 8 below as track 9.
  drums.channel = 9;
  EXPECT_NE(error_of(band, drums).find("no notes on channel 10"), std::string::npos);
  MelodyChoice track9;
  track9.track = 8;
  EXPECT_EQ(error_of(band, track9).rfind("no notes in track 9", 0), 0u);
}

TEST(MelodyContour, PitchOnTheRecordsGridAndRestsUnvoiced) {
  const Melody m = read_midi_melody(data_file("twinkle.mid"));
  // C C G G A A G- at 100 BPM: 0.6 s (12 frames) per quarter note.
  const std::vector<float> c = melody_contour(m);
  ASSERT_GE(c.size(), 100u);
  const double c4 = std::log2(261.6255653), g4 = std::log2(391.9954360), a4 = std::log2(440.0);
  // Values are log2 of the frequency in Hz. Two C notes of 12 frames fill frames 0 to 23, the two
  // G notes 24 to 47, and A starts at 48, so these checks sit right at the note edges.
  EXPECT_NEAR(c[0], c4, 1e-6);
  EXPECT_NEAR(c[23], c4, 1e-6);
  EXPECT_NEAR(c[24], g4, 1e-6);
  EXPECT_NEAR(c[48], a4, 1e-6);
  // A melody with a rest: the frames whose centre falls in it are 0.
  Melody r;
  // Each note begins with its start, length and key. At 0.05 s per frame, 1.5 s gives 30 frames:
  // key 69 fills 0 to 9, the rest 10 to 19, and key 81, an octave higher, 20 to 29.
  r.notes = {{0.0, 0.5, 69, 0, 0}, {1.0, 0.5, 81, 0, 0}};
  r.length_s = 1.5;
  const auto cr = melody_contour(r);
  ASSERT_EQ(cr.size(), 30u);
  EXPECT_FLOAT_EQ(cr[9], static_cast<float>(std::log2(440.0)));
  for (int i = 10; i < 20; ++i) EXPECT_EQ(cr[i], 0.0f) << i;
  EXPECT_FLOAT_EQ(cr[20], static_cast<float>(std::log2(880.0)));
}

TEST(HumRecords, ParsesAndRefusesBadFiles) {
  const auto recs = parse_hum_records(data_file("ode_hummed.hum"));
  ASSERT_EQ(recs.size(), 2u);
  for (const auto& r : recs) {
    EXPECT_GE(r.size(), 10u);
    for (float v : r) EXPECT_TRUE(v > 5.5f && v < 8.5f) << v;
  }
  std::vector<uint8_t> b(519, 0);
  EXPECT_THROW(parse_hum_records(b), MelodyError);
  b.assign(520, 0);
  EXPECT_THROW(parse_hum_records(b), MelodyError);  // nothing but zeros
  const float nan = std::nanf("");
  // The NaN is copied in as raw bytes, so the buffer is no longer all zeros and must be refused
  // for another reason than the one above.
  std::memcpy(b.data() + 8, &nan, 4);
  EXPECT_THROW(parse_hum_records(b), MelodyError);
}

// A stand-in for a humming record: melody frames from `start` onward, played
// at `tempo` (melody time per query time) and moved by `semitones`, then put
// at a mean of 7.0 like the session's records.
std::vector<float> record_of(const std::vector<float>& contour, int start, double tempo,
                             double semitones, int values) {
  std::vector<float> r;
  float last = 0;
  for (int i = 0; i < values; ++i) {
    // Tempo is a step through the melody: from start 117 at 0.5 the frames read are 117, 117, 118,
    // 118, while 2.0 takes every second frame. Running off the end gives a shorter record.
    const auto j = static_cast<size_t>(start + std::floor(i * tempo));
    if (j >= contour.size()) break;
    // A rest is 0 in the contour; the record holds the last sounding pitch through it instead of
    // dropping to 0.
    if (contour[j] > 0) last = contour[j];
    r.push_back(static_cast<float>(last + semitones / 12.0));
  }
  double mean = 0;
  for (float v : r) mean += v;
  // Needs at least one value, so start must lie inside the contour. Once the mean is moved to 7.0
  // the absolute key is gone, and a match has to come from intervals and timing.
  mean /= r.size();
  for (float& v : r) v = static_cast<float>(v + 7.0 - mean);
  return r;
}

std::vector<float> random_melody(std::mt19937& rng) {
  std::vector<float> c;
  int key = 60;
  std::uniform_int_distribution<int> step(-3, 3), len(3, 12);
  for (int n = 0; n < 80; ++n) {
    // Steps of up to three semitones, held within keys 50 to 76; a step of 0 lengthens the note
    // before it. The caller's generator moves on, so successive calls give different melodies.
    key = std::clamp(key + step(rng), 50, 76);
    const int l = len(rng);
    for (int k = 0; k < l; ++k) c.push_back(static_cast<float>(key_log2_hz(key)));
  }
  return c;
}

class MatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    twinkle_ = melody_contour(read_midi_melody(data_file("twinkle.mid")));
    ode_ = melody_contour(read_midi_melody(data_file("ode_band.mid")));
    matcher_.add(1, twinkle_);
    matcher_.add(2, ode_);
    // KeyTempoAndStartInvariant replays this seed and the order of calls to rebuild a melody from
    // its id, so change both places together.
    std::mt19937 rng(17);
    for (int i = 0; i < 60; ++i) matcher_.add(100 + i, random_melody(rng));
  }
  std::vector<float> twinkle_, ode_;
  MelodyMatcher matcher_;
};

TEST_F(MatcherTest, KeyTempoAndStartInvariant) {
  struct Case {
    int id, start;
    double tempo, semitones;
  } cases[] = {
      {2, 0, 1.0, 0.0},    {2, 117, 0.5, -7.3},  {2, 200, 0.8, 4.4},   {2, 60, 1.25, -12.0},
      {2, 30, 2.0, 2.5},   {1, 0, 1.0, -3.0},    {1, 150, 1.3, 9.1},   {1, 260, 0.7, -15.6},
      {100, 40, 1.0, 0.0}, {117, 300, 1.6, 5.0}, {130, 10, 0.6, -2.2},
  };
  for (const auto& c : cases) {
    const std::vector<float>* src = c.id == 1 ? &twinkle_ : c.id == 2 ? &ode_ : nullptr;
    std::vector<float> contour;
    if (src == nullptr) {
      std::mt19937 rng(17);
      // Melodies share one generator, so the earlier ones must be made again to reach the wanted
      // one: id 117 takes 18 calls and keeps the last.
      for (int i = 0; i <= c.id - 100; ++i) contour = random_melody(rng);
      src = &contour;
    }
    const auto rec = record_of(*src, c.start, c.tempo, c.semitones, 120);
    const QueryRanking r = matcher_.match({rec});
    ASSERT_FALSE(r.overall.empty());
    EXPECT_EQ(r.overall[0].melody, c.id) << "start " << c.start << " tempo " << c.tempo;
    // The tolerance is relative: for a tempo of 2.0, estimates from 1.7 to 2.3 pass.
    EXPECT_NEAR(r.overall[0].tempo, c.tempo, 0.15 * c.tempo) << c.id << " " << c.start;
    EXPECT_GT(r.overall[0].score, 0.8);
    // Placement is checked where the melody does not repeat itself.
    if (c.id >= 100) {
      // Frames become seconds here: start 300 at 0.05 s per frame is 15 s, and the match may be
      // half a second off.
      EXPECT_NEAR(r.overall[0].offset_s, c.start * kFrameS, 0.5);
    }
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].results[0].melody, c.id);
  }
}

TEST_F(MatcherTest, HummedQueriesFindTheirMelody) {
  struct Case {
    std::string file;
    int64_t id;
  } cases[] = {{"ode_hummed.hum", 2}, {"twinkle_noisy.hum", 1}};
  for (const auto& c : cases) {
    const QueryRanking r = matcher_.match(parse_hum_records(data_file(c.file)));
    ASSERT_FALSE(r.overall.empty());
    EXPECT_EQ(r.overall[0].melody, c.id) << c.file;
    EXPECT_GT(r.overall[0].confidence, 0.5) << c.file;
    // Ranks count from 1, so 1 is the top place.
    EXPECT_EQ(rank_of(r.overall, c.id), 1);
  }
}

TEST(RankStats, TopAndReciprocalRank) {
  RankStats s;
  // Rank 11 misses the top ten but still adds 1/11 to the reciprocal sum; rank 0 adds nothing yet
  // counts as a query, which is why the sum is divided by 5.
  for (int rank : {1, 2, 10, 11, 0}) s.add(rank);
  EXPECT_EQ(s.queries, 5);
  EXPECT_EQ(s.top1, 1);
  EXPECT_EQ(s.top10, 3);
  EXPECT_NEAR(s.mrr(), (1 + 0.5 + 0.1 + 1.0 / 11) / 5, 1e-12);
}

}  // namespace
