// The humming segment scheduler: phrase starts, registration, the due test,
// the per-pass and per-session record limits, allocation failures, and the
// records of a synthetic hummed melody against its known f0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "session/session.h"
#include "tests/support/alloc_fault.h"
#include "tests/support/log_capture.h"
#include "tests/support/synth.h"

namespace {

using Session = SarnoviClientSession;
using sarnovi::synth::Hum;
using sarnovi::synth::HumOptions;

constexpr int kBlock = 2048;  // 4096-byte blocks, as the app's recording thread delivers them

std::unique_ptr<Session> make_session(int type) {
  auto s = std::make_unique<Session>();
  s->mType = type;
  return s;
}

// Puts samples into the capture buffer without running any pass.
void load(Session& s, const std::vector<int16_t>& pcm) {
  const size_t n = std::min(pcm.size(), static_cast<size_t>(Session::kWavCapacity));
  std::memcpy(s.mWav, pcm.data(), n * sizeof(int16_t));
  s.mWavLen = static_cast<int32_t>(n);
}

void feed_blocks(Session& s, const std::vector<int16_t>& pcm) {
  for (size_t i = 0; i < pcm.size(); i += kBlock) {
    const int n = static_cast<int>(std::min<size_t>(kBlock, pcm.size() - i));
    ASSERT_EQ(s.resume(const_cast<short*>(pcm.data() + i), n), 0) << "at sample " << i;
  }
}

// The scheduler-visible state of a session (everything but the audio).
struct Snapshot {
  std::vector<SegStru> segs;
  std::vector<float> store;
  int32_t seg_num, qbh_count, searched, last_seg, fp_count;
};
Snapshot snap(const Session& s) {
  Snapshot r;
  r.segs.assign(s.mSegPos, s.mSegPos + Session::kSegCapacity);
  r.store.assign(&s.mQbhFp[0][0],
                 &s.mQbhFp[0][0] + Session::kQbhRecords * Session::kQbhRecordValues);
  r.seg_num = s.mSegNum;
  r.qbh_count = s.mQbhCount;
  r.searched = s.mQbhSearchedCount;
  r.last_seg = s.mLastSegTime;
  r.fp_count = s.mQbhFpCount;
  return r;
}
void expect_same(const Snapshot& a, const Snapshot& b) {
  EXPECT_EQ(a.seg_num, b.seg_num);
  EXPECT_EQ(a.qbh_count, b.qbh_count);
  EXPECT_EQ(a.searched, b.searched);
  EXPECT_EQ(a.last_seg, b.last_seg);
  EXPECT_EQ(a.fp_count, b.fp_count);
  for (size_t i = 0; i < a.segs.size(); ++i) {
    EXPECT_EQ(a.segs[i].time, b.segs[i].time) << "entry " << i;
    EXPECT_EQ(a.segs[i].flag, b.segs[i].flag) << "entry " << i;
  }
  EXPECT_EQ(std::memcmp(a.store.data(), b.store.data(), a.store.size() * sizeof(float)), 0);
}

// Harmonic tone bursts: each {start s, length s, Hz}; silence (a low noise
// floor) elsewhere.
std::vector<int16_t> bursts(const std::vector<std::vector<double>>& list, double total_s) {
  std::vector<int16_t> out(static_cast<size_t>(total_s * 8000.0), 0);
  sarnovi::synth::Lcg rng(3);
  for (auto& v : out) v = static_cast<int16_t>(20.0 * rng.symmetric());
  for (const auto& b : list) {
    const size_t a = static_cast<size_t>(b[0] * 8000.0), n = static_cast<size_t>(b[1] * 8000.0);
    double ph = 0.0;
    for (size_t i = 0; i < n && a + i < out.size(); ++i) {
      ph += 2.0 * 3.141592653589793 * b[2] / 8000.0;
      double src = 0.0;
      for (int k = 1; k <= 6; ++k) src += sarnovi::synth::det_sin(ph * k) / k;
      out[a + i] = sarnovi::synth::to_pcm16(out[a + i] + 6000.0 * src);
    }
  }
  return out;
}

TEST(IsInVec, FiveHundredMillisecondRule) {
  auto s = make_session(0);
  const SegStru segs[] = {{0, 0}, {1000, 1000}, {INT32_MAX, -1}};
  struct Case {
    int count, t, want;
  } cases[] = {
      {1, 0, 1},
      {1, 499, 1},
      {1, 500, 0},
      {1, -499, 1},
      {1, -500, 0},
      {2, 500, 0},
      {2, 501, 1},
      {2, 1499, 1},
      {2, 1500, 0},
      {1, 1000, 0},
      {0, 0, 0},
      {3, INT32_MIN, 0},
      {3, INT32_MAX - 499, 1},
      {3, INT32_MAX - 500, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s->isInVec(segs, c.count, c.t), c.want) << c.count << " entries, t " << c.t;
}

TEST(Scheduler, NullOrEmptyPassDoesNothing) {
  auto s = make_session(0);
  load(*s, sarnovi::synth::hummed_melody(sarnovi::synth::default_melody()).pcm);
  const Snapshot before = snap(*s);
  s->genQhhFp(nullptr, static_cast<unsigned>(s->mWavLen), true);
  s->genQhhFp(s->mWav, 0, true);
  expect_same(snap(*s), before);
}

// Phrase starts: the first voiced frame after more than 20 unvoiced frames.
TEST(Scheduler, PhraseStartsFollowPausesOfMoreThan20Frames) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> bursts;
    std::vector<int> starts_ms;  // expected onsets, to within 30 ms
  } cases[] = {
      {"voiced from the start, short pauses only",
       {{0.0, 1.0, 220}, {1.15, 1.0, 247}, {2.3, 1.0, 196}},
       {}},
      {"pauses of 300 ms", {{0.0, 1.0, 220}, {1.3, 1.0, 247}, {2.6, 1.0, 196}}, {1300, 2600}},
      {"leading silence", {{0.4, 1.0, 220}, {1.55, 1.0, 247}, {2.9, 1.0, 300}}, {400, 2900}},
  };
  auto s = make_session(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> pcm = bursts(c.bursts, 4.0);
    std::vector<float> contour;
    std::vector<int32_t> starts;
    ASSERT_EQ(s->segByPitch(pcm.data(), static_cast<int>(pcm.size()), contour, starts), 0);
    EXPECT_EQ(contour.size(), (pcm.size() - 240) / 80 + 1);
    ASSERT_EQ(starts.size(), c.starts_ms.size());
    for (size_t i = 0; i < starts.size(); ++i) {
      EXPECT_EQ(starts[i] % 10, 0);
      EXPECT_NEAR(starts[i], c.starts_ms[i], 30) << i;
      // The start frame is voiced and follows more than 20 unvoiced frames.
      const size_t f = static_cast<size_t>(starts[i] / 10);
      EXPECT_GE(contour[f], 2.0f);
      for (size_t k = f - 21; k < f; ++k) EXPECT_LT(contour[k], 2.0f);
    }
  }
  // Too little audio for the tracker: no contour and no starts.
  std::vector<int16_t> little(799, 100);
  std::vector<float> contour;
  std::vector<int32_t> starts;
  EXPECT_EQ(s->segByPitch(little.data(), 799, contour, starts), -1);
  EXPECT_TRUE(contour.empty());
  EXPECT_TRUE(starts.empty());
}

// A take without a pause of 21 frames never gets a phrase start, so no pass
// gets past the start search: not even the phrase at 0 ms becomes a record.
TEST(Scheduler, TakeWithoutPausesGivesNoRecord) {
  auto s = make_session(0);
  std::vector<std::vector<double>> list;
  for (int i = 0; i < 10; ++i) list.push_back({i * 1.1, 1.0, 180.0 + 20 * (i % 4)});
  feed_blocks(*s, bursts(list, 11.0));
  s->stop();
  EXPECT_EQ(s->mSegNum, 1);
  EXPECT_EQ(s->mQbhCount, 0);
  EXPECT_EQ(s->mLastSegTime, 0);
  EXPECT_EQ(s->mSegPos[0].flag, 0) << "the phrase at 0 ms still waits";
}

// The whole take is analysed from sample 0, whatever the pointer and count.
TEST(Scheduler, PassAnalysesTheSessionsTake) {
  const Hum h = sarnovi::synth::hummed_melody(sarnovi::synth::default_melody());
  auto a = make_session(0), b = make_session(0);
  load(*a, h.pcm);
  load(*b, h.pcm);
  a->genQhhFp(a->mWav, static_cast<unsigned>(a->mWavLen), true);
  std::vector<int16_t> other(1000, 0);
  b->genQhhFp(other.data(), 1000, true);
  EXPECT_GT(a->mQbhCount, 0);
  expect_same(snap(*b), snap(*a));
}

HumOptions e2e_options() {
  HumOptions o;
  o.lead_s = 0.3;  // the first voiced frame lies within 500 ms of the phrase at 0 ms
  o.pause_s = {0.35, 0.55, 0.45, 0.35};
  return o;
}

// Four phrases, then quiet until all of them are due at the end of the take.
Hum e2e_melody() {
  Hum h = sarnovi::synth::hummed_melody(
      {{60, 62, 64, 65, 67}, {67, 65, 64, 62}, {64, 64, 67, 69, 67}, {65, 64, 62, 60, 60}},
      e2e_options());
  sarnovi::synth::Lcg rng(11);
  while (h.pcm.size() < 13.2 * 8000) h.pcm.push_back(static_cast<int16_t>(30.0 * rng.symmetric()));
  while (h.f0.size() < (h.pcm.size() - 40) / 80 + 1) h.f0.push_back(0.0);
  return h;
}

TEST(Scheduler, FirstPassWhileRecordingFindsStartsButNoDuePhrase) {
  const Hum h = e2e_melody();
  auto s = make_session(0);
  std::vector<int16_t> first(h.pcm.begin(), h.pcm.begin() + 24576);
  feed_blocks(*s, first);
  EXPECT_EQ(s->mLastSegTime, 24576) << "the pass at 24576 completed";
  EXPECT_EQ(s->mQbhCount, 0) << "the phrase at 0 ms needs more than 30400 samples";
  EXPECT_GE(s->mSegNum, 2);
  for (int j = 0; j < s->mSegNum; ++j) EXPECT_NE(s->mSegPos[j].flag, -1);
}

TEST(Scheduler, RegistrationStopsAt30Starts) {
  const Hum h = e2e_melody();
  auto s = make_session(0);
  load(*s, h.pcm);
  // 28 consumed entries far from the take leave room for one new start.
  for (int j = 1; j <= 28; ++j) s->mSegPos[j] = {1000000 + 1000 * j, -1};
  s->mSegNum = 29;
  s->genQhhFp(s->mWav, static_cast<unsigned>(s->mWavLen), false);
  ASSERT_EQ(s->mSegNum, 30);
  const int32_t first_new = s->mSegPos[29].time;
  EXPECT_NEAR(first_new, h.phrase_start_s[1] * 1000.0, 40.0);
  s->genQhhFp(s->mWav, static_cast<unsigned>(s->mWavLen), true);
  EXPECT_EQ(s->mSegNum, 30);
  EXPECT_EQ(s->mSegPos[29].time, first_new);
}

// Reads the record lines of the scheduler and the pass headers.
struct PassLog {
  bool final = false;
  int wav_len = 0;
  std::vector<std::string> records;  // record lines written during the pass
};
std::vector<PassLog> passes(const std::vector<std::string>& msgs) {
  std::vector<PassLog> out;
  for (const std::string& m : msgs) {
    int len = 0;
    if (std::sscanf(m.c_str(), "resume genQhhFp curent wav len=%d", &len) == 1) {
      out.push_back({false, len, {}});
    } else if (std::sscanf(m.c_str(), "stop genQhhFp curent wav len=%d", &len) == 1) {
      out.push_back({true, len, {}});
    } else if (m.rfind("this->mQbhFpCount=", 0) == 0) {
      EXPECT_FALSE(out.empty());
      if (!out.empty()) out.back().records.push_back(m);
    }
  }
  return out;
}

std::string record_line(int count, int wav_len, int last_seg, int j, int time) {
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "this->mQbhFpCount=%d, this->mWavLen=%d, this->mLastSegTime=%d, seg=%d, "
                "segTime=%d {this->mWavLen-this->mSegPos[i].time*8}=%d, "
                "{AVERAGE_SEG_LEN*8000}=30400.000000\n",
                count, wav_len, last_seg, j, time, wav_len - time * 8);
  return buf;
}

// Checks every record line of a logged take against the session, and returns
// the phrase start (ms) of each record in production order.
std::vector<int> check_record_lines(const Session& s, const std::vector<PassLog>& log) {
  std::vector<int> times;
  int last_complete = 0, count = 0;
  for (const PassLog& p : log) {
    for (const std::string& line : p.records) {
      int c = 0, w = 0, l = 0, j = 0, t = 0;
      EXPECT_EQ(
          std::sscanf(line.c_str(),
                      "this->mQbhFpCount=%d, this->mWavLen=%d, this->mLastSegTime=%d, seg=%d, "
                      "segTime=%d",
                      &c, &w, &l, &j, &t),
          5)
          << line;
      ++count;
      EXPECT_EQ(line, record_line(count, p.wav_len, last_complete, j, s.mSegPos[j].time));
      EXPECT_EQ(s.mSegPos[j].flag, -1);
      times.push_back(t);
    }
    last_complete = p.wav_len;  // every pass of these takes finds starts, so each completes
  }
  return times;
}

// Nine short phrases every 1.6 s over a full 15 s take: more phrases become due
// than one pass per 3 s can take, and seven are due at the end.
Hum dense_melody() {
  HumOptions o;
  o.lead_s = 0.3;
  o.note_s = 0.3;
  o.pause_s = {0.4};
  Hum h = sarnovi::synth::hummed_melody({{60, 62, 64, 62},
                                         {64, 65, 67, 65},
                                         {67, 69, 67, 64},
                                         {62, 64, 65, 64},
                                         {60, 64, 67, 64},
                                         {65, 67, 69, 67},
                                         {64, 62, 60, 62},
                                         {62, 65, 64, 60},
                                         {60, 62, 64, 60}},
                                        o);
  sarnovi::synth::Lcg rng(5);
  while (h.pcm.size() < 120000) h.pcm.push_back(static_cast<int16_t>(30.0 * rng.symmetric()));
  h.pcm.resize(120000);
  return h;
}

using SchedulerLog = sarnovi::test::LogCaptureTest;

// While recording a pass makes at most one record; the final pass makes all
// due ones; a session never makes a seventh.
TEST_F(SchedulerLog, RecordLimitsPerPassAndPerSession) {
  const Hum h = dense_melody();
  auto s = make_session(0);
  set_is_log(1);
  feed_blocks(*s, h.pcm);
  s->stop();
  const std::vector<PassLog> log = passes(messages());
  ASSERT_GE(log.size(), 4u);
  int during = 0;
  for (const PassLog& p : log) {
    if (p.final) continue;
    EXPECT_LE(p.records.size(), 1u) << "pass at " << p.wav_len;
    during += static_cast<int>(p.records.size());
  }
  ASSERT_TRUE(log.back().final);
  EXPECT_EQ(log.back().wav_len, 120000);
  EXPECT_GE(log.back().records.size(), 2u) << "the final pass makes every due record";
  EXPECT_EQ(during + static_cast<int>(log.back().records.size()), 6);
  EXPECT_EQ(s->mQbhCount, 6);
  EXPECT_EQ(s->mQbhFpCount, 6);
  const std::vector<int> times = check_record_lines(*s, log);
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << "registration order";

  // A due phrase is left waiting for good: the seventh record never comes.
  int waiting_due = 0;
  for (int j = 0; j < s->mSegNum; ++j)
    if (s->mSegPos[j].flag != -1 && 120000.0 - s->mSegPos[j].time * 8.0 > 30400.0) ++waiting_due;
  EXPECT_GE(waiting_due, 1);
  clear();
  s->stop();
  EXPECT_EQ(s->mQbhCount, 6);
  EXPECT_TRUE(passes(messages()).back().records.empty());

  // Unused slots of every record read as 0.0; at most 130 values are used.
  char* out = nullptr;
  int len = 0;
  ASSERT_EQ(s->getQbhFp(out, len), 0);
  ASSERT_EQ(len, 6 * 520);
  for (int r = 0; r < 6; ++r) {
    int used = 0;
    while (used < 130 && s->mQbhFp[r][used] != 0.0f) ++used;
    EXPECT_GE(used, 10);
    for (int i = used; i < 130; ++i) EXPECT_EQ(s->mQbhFp[r][i], 0.0f) << r << ":" << i;
  }
  delete[] out;
}

// Records of a hummed melody follow its intervals: a record value is log2 of
// the hummed f0 plus one offset per record.
//
// Tolerance 0.03 octave (0.36 semitone) for every compared slot: the tracker's
// interpolated f0 is within about 1 % (0.0144 octave) on voiced frames; a slot
// is the weighted mean of 5 frames, and the vibrato (+-0.15 semitone, 0.0125
// octave, 5.5 Hz) moves the f0 within those 50 ms, while the reference below
// is the plain mean of log2 f0 over them; log2 is the float log10 times
// 3.321928 (relative error ~1e-7). Slots that touch a note change or a phrase
// edge are not compared: the median filters, the gap filling and the tail
// smoothing act there by design.
TEST_F(SchedulerLog, HummedMelodyRecordsFollowItsIntervals) {
  const Hum h = e2e_melody();
  auto s = make_session(0);
  set_is_log(1);
  feed_blocks(*s, h.pcm);
  // The records made while recording, then the ones the final pass adds:
  // each fetch hands out only the new ones, as stored.
  char* out = nullptr;
  int len = 0;
  ASSERT_EQ(s->getQbhFp(out, len), 0);
  const int while_recording = s->mQbhCount;
  EXPECT_GE(while_recording, 2);
  ASSERT_EQ(len, 520 * while_recording);
  EXPECT_EQ(std::memcmp(out, s->mQbhFp, static_cast<size_t>(len)), 0);  // little-endian host
  delete[] out;
  s->stop();
  ASSERT_EQ(s->getQbhFp(out, len), 0);
  ASSERT_EQ(len, 520 * (s->mQbhCount - while_recording));
  EXPECT_EQ(std::memcmp(out, s->mQbhFp[while_recording], static_cast<size_t>(len)), 0);
  delete[] out;
  const std::vector<int> times = check_record_lines(*s, passes(messages()));
  ASSERT_EQ(s->mQbhCount, 4) << "one record per phrase";
  // The first phrase starts 300 ms in: within 500 ms of the phrase at 0 ms, so
  // it is not registered again.
  EXPECT_EQ(s->mSegNum, 4);
  ASSERT_EQ(times.size(), 4u);
  EXPECT_EQ(times[0], 0);
  for (size_t p = 1; p < 4; ++p) EXPECT_NEAR(times[p], h.phrase_start_s[p] * 1000.0, 40.0) << p;

  // MIDI note of every 10 ms reference frame, -1 in pauses.
  std::vector<double> note_of(h.f0.size(), -1.0);
  for (size_t p = 0; p < h.phrase_notes.size(); ++p)
    for (size_t k = 0; k < h.phrase_notes[p].size(); ++k) {
      const double a = h.phrase_start_s[p] + k * 0.4, b = a + 0.4;
      for (size_t c = 0; c < h.f0.size(); ++c) {
        const double tc = (c * 80 + 40) / 8000.0;
        if (tc >= a && tc < b) note_of[c] = h.phrase_notes[p][k];
      }
    }

  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE("record " + std::to_string(r));
    int used = 0;
    while (used < 130 && s->mQbhFp[r][used] != 0.0f) ++used;
    ASSERT_GE(used, 30);
    const int first = times[static_cast<size_t>(r)] / 10;
    // Record slot i holds decimated value i + shift; tracker frame t is
    // centred on reference frame t + 1. The leading trim decides the shift.
    double best_spread = 1e9;
    int best_shift = -1, best_compared = 0;
    for (int shift = 1; shift <= 12; ++shift) {
      std::vector<double> d;
      for (int i = 0; i < used; ++i) {
        const int f0 = first + 5 * (i + shift);  // first tracker frame of the slot
        bool ok = true;
        double sum = 0.0;
        for (int c = f0 + 1 - 3; c <= f0 + 1 + 4 + 3 && ok; ++c)
          ok = c >= 0 && static_cast<size_t>(c) < h.f0.size() &&
               note_of[static_cast<size_t>(c)] >= 0 &&
               note_of[static_cast<size_t>(c)] == note_of[static_cast<size_t>(f0 + 1)];
        if (!ok) continue;
        // Not within the last 5 slots before a pause (tail smoothing).
        const int after = f0 + 1 + 25;
        if (after >= static_cast<int>(h.f0.size()) || note_of[static_cast<size_t>(after)] < 0)
          continue;
        for (int c = f0 + 1; c < f0 + 6; ++c) sum += std::log2(h.f0[static_cast<size_t>(c)]);
        d.push_back(s->mQbhFp[r][i] - sum / 5.0);
      }
      if (d.size() < 20) continue;
      std::vector<double> sorted = d;
      std::sort(sorted.begin(), sorted.end());
      const double med = sorted[sorted.size() / 2];
      double spread = 0.0;
      for (double x : d) spread = std::max(spread, std::fabs(x - med));
      if (spread < best_spread) {
        best_spread = spread;
        best_shift = shift;
        best_compared = static_cast<int>(d.size());
      }
    }
    EXPECT_LE(best_spread, 0.03) << "shift " << best_shift << ", " << best_compared << " slots";
    EXPECT_GE(best_compared, 20);
    // Phrases after a pause start voiced, so the leading trim drops one value;
    // the phrase at 0 ms starts with the 0.3 s lead-in: 5 or 6 unvoiced values.
    if (r == 0) {
      EXPECT_TRUE(best_shift == 5 || best_shift == 6) << best_shift;
    } else {
      EXPECT_EQ(best_shift, 1);
    }
    // Every value lies in the level range (the melody spans 9 semitones).
    for (int i = 0; i < used; ++i) {
      EXPECT_GE(s->mQbhFp[r][i], 6.0f) << i;
      EXPECT_LE(s->mQbhFp[r][i], 8.0f) << i;
    }
  }
}

// The energy pass kept from pass to pass gives the records of passes that
// form it afresh: sessions fed block by block (hummed phrases, music, a
// continuous tone), and one whose capture buffer is rewritten between passes.
// (The refused calls of the allocation tests below rewind the take.)
TEST(Scheduler, KeptEnergyPassGivesTheSameRecords) {
  struct Restore {
    ~Restore() { sarnovi::session::g_reuse_energy_pass = true; }
  } restore;
  const std::vector<int16_t> hum = e2e_melody().pcm;
  const std::vector<int16_t> music = sarnovi::synth::music_like(15.0, 8000.0, 1);
  const std::vector<int16_t> tone = sarnovi::synth::tone(440.0, 30000.0, 120000, 8000.0);
  for (const std::vector<int16_t>* take : {&hum, &music, &tone}) {
    Snapshot got[2];
    for (int reuse = 0; reuse < 2; ++reuse) {
      sarnovi::session::g_reuse_energy_pass = reuse != 0;
      auto s = make_session(0);
      feed_blocks(*s, *take);
      s->stop();
      got[reuse] = snap(*s);
    }
    expect_same(got[1], got[0]);
  }
  // Rewritten samples inside what an earlier pass saw.
  Snapshot got[2];
  for (int reuse = 0; reuse < 2; ++reuse) {
    sarnovi::session::g_reuse_energy_pass = reuse != 0;
    auto s = make_session(0);
    std::vector<int16_t> head(hum.begin(), hum.begin() + 30000);
    feed_blocks(*s, head);
    for (int i = 1000; i < 20000; ++i) s->mWav[i] = music[static_cast<size_t>(i)];
    std::vector<int16_t> rest(hum.begin() + 30000, hum.end());
    feed_blocks(*s, rest);
    s->stop();
    got[reuse] = snap(*s);
  }
  expect_same(got[1], got[0]);
}

// A pass whose allocations fail, wherever they fail, releases everything,
// keeps every record made before the failure, and leaves the session such
// that the next pass gives exactly what an undisturbed pass gives.
TEST(Scheduler, FailedAllocationsLoseNothing) {
  const Hum h = e2e_melody();
  auto ref = make_session(0);
  load(*ref, h.pcm);
  ref->genQhhFp(ref->mWav, static_cast<unsigned>(ref->mWavLen), true);
  const Snapshot want = snap(*ref);
  ASSERT_GE(want.qbh_count, 3);

  int failures = 0, work_array_failures = 0;
  for (long k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    auto s = make_session(0);
    load(*s, h.pcm);
    sarnovi::test::StdoutCapture out;
    sarnovi::alloc_fault::arm(k);
    s->genQhhFp(s->mWav, static_cast<unsigned>(s->mWavLen), true);
    sarnovi::alloc_fault::disarm();
    const std::string printed = out.finish();
    if (printed.find("currentPitch == NULL\n") != std::string::npos) ++work_array_failures;
    EXPECT_EQ(sarnovi::alloc_fault::live(), 0) << "the pass released all it allocated";
    if (!sarnovi::alloc_fault::failed()) {
      expect_same(snap(*s), want);
      break;
    }
    ++failures;
    EXPECT_EQ(s->mLastSegTime, 0) << "an interrupted pass is not complete";
    ASSERT_LE(s->mQbhCount, want.qbh_count);
    EXPECT_EQ(std::memcmp(s->mQbhFp, ref->mQbhFp,
                          sizeof(float) * 130 * static_cast<size_t>(s->mQbhCount)),
              0);
    for (int j = 0; j < s->mSegNum; ++j)
      if (s->mSegPos[j].flag == -1) {
        EXPECT_EQ(want.segs[static_cast<size_t>(j)].flag, -1) << j;
      }
    s->genQhhFp(s->mWav, static_cast<unsigned>(s->mWavLen), true);
    expect_same(snap(*s), want);
    ASSERT_LT(k, 10000);
  }
  EXPECT_GT(failures, 5);
  EXPECT_EQ(work_array_failures, 1) << "the work array is allocated once per pass";
}

// The same through resume: a call whose pass cannot get its memory is undone
// whole and refused, and the same block fed again runs the pass over exactly
// the samples it is due on.
TEST(Scheduler, FailedPassInResumeRefusesTheCallWhole) {
  const Hum h = e2e_melody();
  auto s = make_session(0);
  std::vector<int16_t> head(h.pcm.begin(), h.pcm.begin() + 24000);
  ASSERT_EQ(s->resume(head.data(), 24000), 0);
  const Snapshot before = snap(*s);
  sarnovi::alloc_fault::arm(1);
  int16_t more[2048];
  std::memcpy(more, h.pcm.data() + 24000, sizeof more);
  EXPECT_EQ(s->resume(more, 2048), -1);
  sarnovi::alloc_fault::disarm();
  ASSERT_TRUE(sarnovi::alloc_fault::failed());
  EXPECT_EQ(sarnovi::alloc_fault::live(), 0);
  EXPECT_EQ(s->mWavLen, 24000) << "nothing of the refused call is kept";
  expect_same(snap(*s), before);
  EXPECT_EQ(std::memcmp(s->mWav, h.pcm.data(), 24000 * sizeof(int16_t)), 0);
  EXPECT_EQ(s->mWav[24000], 0);
  // Fed again: the pass runs at 26048, as it would have.
  ASSERT_EQ(s->resume(more, 2048), 0);
  EXPECT_EQ(s->mLastSegTime, 26048);
}

// A whole 15-s humming session, driven as the app drives it (4096-byte blocks,
// stop, then the humming query), with each of its allocations failing in turn.
// The caller retries what was refused once memory is back. Whatever failed, the
// records handed out are those of the undisturbed session, byte for byte, and
// no call reported success with other records.
TEST(Scheduler, EachFailedAllocationOfASessionGivesTheUndisturbedRecords) {
  std::vector<int16_t> pcm = e2e_melody().pcm;
  pcm.resize(Session::kWavCapacity, 0);
  struct Run {
    std::vector<char> records;
    Snapshot state;
    int refused = 0, qbh_failed = 0;
    bool failed = false;
    long attempts = 0;
  };
  auto drive = [&](long fail_at) {
    Run r;
    auto s = make_session(0);
    sarnovi::test::StdoutCapture out;  // the tracker's and the pass's failure lines
    sarnovi::alloc_fault::arm(fail_at);
    for (size_t i = 0; i < pcm.size(); i += kBlock) {
      const int n = static_cast<int>(std::min<size_t>(kBlock, pcm.size() - i));
      while (s->resume(pcm.data() + i, n) != 0) {
        // Refused only for want of memory: the block is fed again.
        EXPECT_TRUE(sarnovi::alloc_fault::failed()) << "at sample " << i;
        if (++r.refused > 1) break;
      }
    }
    s->stop();
    char* buf = nullptr;
    int len = 0;
    while (s->getQbhFp(buf, len) != 0) {
      EXPECT_TRUE(sarnovi::alloc_fault::failed());
      EXPECT_EQ(buf, nullptr);
      if (++r.qbh_failed > 1) break;
    }
    sarnovi::alloc_fault::disarm();
    r.attempts = sarnovi::alloc_fault::attempts();
    r.failed = sarnovi::alloc_fault::failed();
    r.records.assign(buf, buf + len);
    delete[] buf;
    out.finish();
    r.state = snap(*s);
    EXPECT_FALSE(s->mFinalPassOwed);
    return r;
  };
  const Run want = drive(0);
  ASSERT_GE(want.records.size(), 3u * Session::kQbhRecordBytes);
  ASSERT_GT(want.attempts, 20);
  int refused_calls = 0, failed_queries = 0;
  for (long k = 1; k <= want.attempts; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(want.attempts) +
                 " fails");
    const Run got = drive(k);
    ASSERT_TRUE(got.failed);
    EXPECT_EQ(sarnovi::alloc_fault::live(), 0) << "everything the session allocated is released";
    ASSERT_EQ(got.records, want.records);
    expect_same(got.state, want.state);
    refused_calls += got.refused;
    failed_queries += got.qbh_failed;
  }
  // Failures hit resume (refused, fed again) as well as stop (the owed pass is
  // run by the query) and the query's own buffer (failed, asked again).
  EXPECT_GT(refused_calls, 0);
  EXPECT_GT(failed_queries, 0);
}

}  // namespace
