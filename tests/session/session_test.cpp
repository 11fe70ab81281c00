// The recognition session core: initial state, capture and refusal, the
// scheduler trigger, the type table, the landmark window and the hand-out of
// humming records.
#include "session/session.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "landmark/landmark.h"
#include "tests/support/alloc_fault.h"
#include "tests/support/log_capture.h"
#include "tests/support/synth.h"

namespace {

using Session = SarnoviClientSession;

// The session goes on the heap because its capture buffer alone takes 240000 bytes (120000 samples
// of 2 bytes). Writing mType directly picks the query and pass behaviour without touching any
// other member.
std::unique_ptr<Session> make_session(int type) {
  auto s = std::make_unique<Session>();
  s->mType = type;
  return s;
}

// Fills n samples with a repeating pattern in -1000..1000. With seed 1 the first two are 1 - 1000
// = -999 and 38 - 1000 = -962. Another seed shifts the pattern, so captured and incoming samples
// can be told apart.
std::vector<int16_t> ramp(int n, int seed = 1) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    v[static_cast<size_t>(i)] = static_cast<int16_t>((i * 37 + seed) % 2001 - 1000);
  return v;
}

// Everything but the capture buffer, for "nothing changed" checks.
struct Counters {
  int32_t wav_len, seg_num, qbh_count, searched, last_seg, fp_count, limit, type;
  // The byte comparison is valid because the struct is eight int32_t in a row, with no padding. A
  // field of another width could bring in padding bytes and make equal snapshots compare unequal.
  bool operator==(const Counters& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};
// The values are matched to the fields of Counters by position, so both lists must keep the same
// order. The contents of mSegPos, mQbhFp and mSetting are not part of the snapshot.
Counters counters(const Session& s) {
  return {s.mWavLen,      s.mSegNum,     s.mQbhCount,   s.mQbhSearchedCount,
          s.mLastSegTime, s.mQbhFpCount, s.mQbhFpLimit, s.mType};
}

TEST(SessionState, NewSessionIsInTheInitialState) {
  auto s = std::make_unique<Session>();
  EXPECT_EQ(s->mWavLen, 0);
  // A fresh session already counts one phrase entry, and that entry is the zeroed slot 0.
  EXPECT_EQ(s->mSegNum, 1);
  EXPECT_EQ(s->mSegPos[0].time, 0);
  EXPECT_EQ(s->mSegPos[0].flag, 0);
  EXPECT_EQ(s->mQbhCount, 0);
  EXPECT_EQ(s->mQbhSearchedCount, 0);
  EXPECT_EQ(s->mLastSegTime, 0);
  EXPECT_EQ(s->mQbhFpCount, 0);
  EXPECT_EQ(s->mQbhFpLimit, 5);
  EXPECT_EQ(s->mType, 1);
  EXPECT_EQ(std::memcmp(&s->mSetting, &default_setting, sizeof default_setting), 0);
  // ASSERT ends the test at the first wrong sample, where EXPECT could report up to 120000
  // failures.
  for (int16_t v : s->mWav) ASSERT_EQ(v, 0);
  for (const SegStru& g : s->mSegPos) ASSERT_TRUE(g.time == 0 && g.flag == 0);
  for (const auto& r : s->mQbhFp)
    for (float v : r) ASSERT_EQ(v, 0.0f);
}

TEST(SessionState, MembersAreFixedSizeAndInDeclarationOrder) {
  // The size checks run at compile time, so a changed array length stops the build. A record of
  // 520 bytes is 130 floats of 4 bytes.
  static_assert(sizeof(Session::mWav) == 120000 * sizeof(int16_t), "capture buffer");
  static_assert(sizeof(Session::mSegPos) == 30 * sizeof(SegStru), "phrase table");
  static_assert(sizeof(Session::mQbhFp) == 8 * 520, "record store");
  static_assert(sizeof(float) == 4 && sizeof(SegStru) == 8, "record and phrase widths");
  const size_t off[] = {offsetof(Session, mWav),
                        offsetof(Session, mWavLen),
                        offsetof(Session, mSegPos),
                        offsetof(Session, mSegNum),
                        offsetof(Session, mQbhFp),
                        offsetof(Session, mQbhCount),
                        offsetof(Session, mQbhSearchedCount),
                        offsetof(Session, mLastSegTime),
                        offsetof(Session, mQbhFpCount),
                        offsetof(Session, mQbhFpLimit),
                        offsetof(Session, mType),
                        offsetof(Session, mSetting)};
  // Strictly rising offsets prove the order of the members but leave room for padding between
  // them. A failure prints the index of the later member of the pair.
  for (size_t i = 1; i < sizeof off / sizeof off[0]; ++i) EXPECT_LT(off[i - 1], off[i]) << i;
}

// resume accepts a call whole or refuses it whole.
TEST(SessionResume, CapacityAndRefusal) {
  // The cases sit on both sides of each limit: 119000 + 1000 fills the take exactly, 119000 + 1001
  // is one sample too many, and seven stored records are accepted where eight are refused.
  struct Case {
    const char* name;
    int type;
    int before;   // samples already captured
    int records;  // records stored before the call
    int count;
    int result;
  } cases[] = {
      {"full take in one call", 1, 0, 0, 120000, 0},
      {"one sample past a full take", 1, 120000, 0, 1, -1},
      {"a call that would overflow", 1, 119000, 0, 1001, -1},
      {"a call that just fits", 1, 119000, 0, 1000, 0},
      {"zero samples", 1, 5000, 0, 0, 0},
      {"zero samples on a full take", 1, 120000, 0, 0, 0},
      {"largest int count", 1, 10, 0, INT_MAX, -1},
      {"seven records stored", 1, 0, 7, 100, 0},
      {"eight records stored", 1, 0, 8, 100, -1},
      {"eight records, humming type", 0, 0, 8, 100, -1},
      {"humming type overflow", 2, 119000, 0, 1001, -1},
  };
  const std::vector<int16_t> fill = ramp(120000, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The take is prefilled as type 1, which runs no humming pass, and with no records stored,
    // since a full record store would refuse the prefill too. The type and record count of the
    // case are set afterwards.
    auto s = make_session(1);
    if (c.before > 0) {
      ASSERT_EQ(s->resume(const_cast<short*>(fill.data()), c.before), 0);
    }
    s->mType = c.type;
    s->mQbhCount = c.records;
    // mLastSegTime at the take's end keeps the humming types from running a pass.
    s->mLastSegTime = s->mWavLen;
    const Counters before = counters(*s);
    std::vector<int16_t> wav_before(s->mWav, s->mWav + Session::kWavCapacity);
    // For a count of INT_MAX the input holds a single sample, so resume has to refuse before it
    // reads anything. The sum 10 + INT_MAX does not fit an int either, so the capacity check must
    // not depend on it. A zero count also gets one sample, which keeps the pointer valid.
    std::vector<int16_t> in = ramp(c.count > 0 && c.count <= 120000 ? c.count : 1, 11);
    EXPECT_EQ(s->resume(in.data(), c.count), c.result);
    if (c.result == 0) {
      EXPECT_EQ(s->mWavLen, c.before + c.count);
      // New samples must land directly behind the earlier ones, and the next check shows that the
      // earlier ones were not overwritten.
      EXPECT_EQ(std::memcmp(s->mWav + c.before, in.data(),
                            sizeof(int16_t) * static_cast<size_t>(c.count)),
                0);
      EXPECT_EQ(
          std::memcmp(s->mWav, wav_before.data(), sizeof(int16_t) * static_cast<size_t>(c.before)),
          0);
    } else {
      EXPECT_TRUE(counters(*s) == before);
      EXPECT_EQ(std::memcmp(s->mWav, wav_before.data(), sizeof s->mWav), 0) << "nothing is copied";
    }
  }
}

TEST(SessionResume, FullTakeRefusesEveryLaterCall) {
  auto s = make_session(1);
  std::vector<int16_t> a = ramp(120000);
  ASSERT_EQ(s->resume(a.data(), 120000), 0);
  EXPECT_EQ(s->mWavLen, 120000);
  int16_t one = 5;
  EXPECT_EQ(s->resume(&one, 1), -1);
  // Changing the type does not reopen a full take; the capacity limit is the same for humming
  // sessions.
  s->mType = 0;
  EXPECT_EQ(s->resume(&one, 1), -1);
  EXPECT_EQ(s->mWavLen, 120000);
}

using SessionLog = sarnovi::test::LogCaptureTest;

// Keeps the messages that start with p, whole and in their original order. A message shorter than
// p never matches, because compare then sees unequal lengths.
std::vector<std::string> with_prefix(const std::vector<std::string>& msgs, const std::string& p) {
  std::vector<std::string> out;
  for (const auto& m : msgs)
    if (m.compare(0, p.size(), p) == 0) out.push_back(m);
  return out;
}

// Digital silence has no phrase start, so no pass completes and mLastSegTime
// stays 0: every chunk past 24000 samples triggers a pass.
TEST_F(SessionLog, PassTriggerAfterMoreThan24000Samples) {
  // One call is worked through in chunks of up to 2048 samples, counted from the start of that
  // call. For 30000 samples, 12 * 2048 = 24576 is the first chunk end above 24000, then come
  // 26624, 28672 and the remainder at 30000. Exactly 24000 is not enough, and a call with zero
  // samples triggers nothing.
  struct Case {
    int type;
    std::vector<int> calls;
    std::vector<int> pass_lens;  // mWavLen of each "resume genQhhFp" line
  } cases[] = {
      {0, {30000}, {24576, 26624, 28672, 30000}},
      {2, {30000}, {24576, 26624, 28672, 30000}},
      {0, {24000}, {}},
      {0, {24000, 1}, {24001}},
      {0, {23999, 1, 1}, {24001}},
      {0, {4096, 19904, 0}, {}},
      {1, {30000}, {}},
  };
  // The passes are observed through their log lines, so the switch must be on before any audio
  // goes in.
  set_is_log(1);
  std::vector<int16_t> silence(30000, 0);
  for (const Case& c : cases) {
    clear();
    auto s = make_session(c.type);
    for (int n : c.calls) ASSERT_EQ(s->resume(silence.data(), n), 0);
    std::vector<std::string> want;
    for (int len : c.pass_lens)
      want.push_back("resume genQhhFp curent wav len=" + std::to_string(len) + "\n");
    EXPECT_EQ(with_prefix(messages(), "resume genQhhFp"), want) << "type " << c.type;
    EXPECT_EQ(s->mLastSegTime, 0);
    EXPECT_EQ(s->mSegNum, 1);
    EXPECT_EQ(s->mQbhCount, 0);
  }
}

// A hummed take has phrase starts, so the pass at 24576 completes and the
// next one waits for another 24000 samples.
TEST_F(SessionLog, CompletePassMovesTheTrigger) {
  sarnovi::synth::HumOptions o;
  o.lead_s = 0.3;
  const std::vector<int16_t> pcm =
      sarnovi::synth::hummed_melody(sarnovi::synth::default_melody(), o).pcm;
  // The two calls below read 60000 samples from pcm, so a shorter melody must end the test here.
  ASSERT_GE(pcm.size(), 60000u);
  set_is_log(1);
  auto s = make_session(0);
  // After the pass at 24576 the call has at most 30000 - 24576 = 5424 samples left, far from a
  // second trigger.
  ASSERT_EQ(s->resume(const_cast<short*>(pcm.data()), 30000), 0);
  EXPECT_EQ(with_prefix(messages(), "resume genQhhFp"),
            std::vector<std::string>{"resume genQhhFp curent wav len=24576\n"});
  EXPECT_EQ(s->mLastSegTime, 24576);
  clear();
  // The next pass needs more than 24576 + 24000 = 48576 samples. The ninth chunk ends at 30000 + 9
  // * 2048 = 48432, just short of that, so the tenth one triggers it.
  ASSERT_EQ(s->resume(const_cast<short*>(pcm.data()) + 30000, 30000), 0);
  // 30000 + 2048 * 10 = 50480 is the first chunk end more than 24000 past 24576.
  EXPECT_EQ(with_prefix(messages(), "resume genQhhFp"),
            std::vector<std::string>{"resume genQhhFp curent wav len=50480\n"});
  EXPECT_EQ(s->mLastSegTime, 50480);
}

TEST_F(SessionLog, StopRunsTheFinalPassInHummingTypesOnly) {
  set_is_log(1);
  // 9000 samples stay below the trigger, so resume logs no pass and the full message list can be
  // compared with the lines from stop.
  std::vector<int16_t> silence(9000, 0);
  for (int type : {0, 1, 2}) {
    clear();
    auto s = make_session(type);
    ASSERT_EQ(s->resume(silence.data(), 9000), 0);
    // The second stop runs the final pass again: stop keeps no mark that it has already run, hence
    // two equal lines for types 0 and 2.
    s->stop();
    s->stop();
    std::vector<std::string> want;
    if (type != 1) want.assign(2, "stop genQhhFp curent wav len=9000\n");
    EXPECT_EQ(messages(), want) << "type " << type;
    // stop does not close the take.
    EXPECT_EQ(s->resume(silence.data(), 10), 0);
    EXPECT_EQ(s->mWavLen, 9010);
  }
}

TEST_F(SessionLog, NothingIsLoggedWhileTheSwitchIsOff) {
  set_is_log(0);
  auto s = make_session(0);
  std::vector<int16_t> a = ramp(30000);
  ASSERT_EQ(s->resume(a.data(), 30000), 0);
  s->stop();
  char* out = nullptr;
  int len = 0;
  EXPECT_EQ(s->getQbhFp(out, len), -1);
  // Whether this audio yields a print does not matter here, so both results are accepted. The
  // array is the caller's to free when the call succeeds.
  if (s->getExtFp(out, len, 0) == 0) delete[] out;
  EXPECT_TRUE(messages().empty());
}

// The landmark window: the whole take, or its last seconds * 8000 samples.
TEST_F(SessionLog, LandmarkWindow) {
  // A window longer than the take is cut to the take: 5 s asks for 40000 samples, but a take of
  // 24000 gives 24000. Zero and negative seconds select the whole take.
  struct Case {
    int take;
    int seconds;
    int n;  // samples handed to the extractor
  } cases[] = {
      {24000, 5, 24000},       {80000, 5, 40000},      {80000, 1, 8000},   {80000, 10, 80000},
      {80000, 9, 72000},       {80000, 0, 80000},      {80000, -3, 80000}, {80000, INT_MIN, 80000},
      {80000, INT_MAX, 80000}, {80000, 268436, 80000},  // 268436 * 8000 exceeds INT_MAX
      {120000, 15, 120000},    {120000, 14, 112000},
  };
  // 15 s at 8000 Hz gives 120000 samples, enough for the longest case; the shorter cases use its
  // beginning.
  const std::vector<int16_t> take = sarnovi::synth::music_like(15.0, 8000.0, 5);
  set_is_log(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.take) + " samples, seconds " + std::to_string(c.seconds));
    clear();
    auto s = make_session(0);
    // The audio is written straight into the buffer, past resume, so that no humming pass of type
    // 0 adds log lines or moves the counters.
    std::memcpy(s->mWav, take.data(), sizeof(int16_t) * static_cast<size_t>(c.take));
    s->mWavLen = c.take;
    const Counters before = counters(*s);
    char* out = nullptr;
    // The negative start value makes the length check below fail if the call leaves len unset.
    int len = -7;
    ASSERT_EQ(s->getExtFp(out, len, c.seconds), 0);
    ASSERT_NE(out, nullptr);
    ASSERT_GT(len, 0);
    EXPECT_EQ(len % 8, 0);
    // The extractor writes lines of its own before these two.
    const std::vector<std::string> msgs = messages();
    ASSERT_GE(msgs.size(), 2u);
    // The log shows the seconds as they were asked for, even -3 or INT_MAX, while curWavLen shows
    // the window after limiting.
    EXPECT_EQ(std::vector<std::string>(msgs.end() - 2, msgs.end()),
              (std::vector<std::string>{"getExt this->mWavLen=" + std::to_string(c.take) +
                                            " curWavLen=" + std::to_string(c.n) +
                                            " time=" + std::to_string(c.seconds) + "\n",
                                        "40:15:6:6:6:6:0\n"}));
    // The print is the extractor's print of the last n samples.
    char* ref = nullptr;
    setting_t_ defaults = default_setting;
    // The reference starts at take - n. For 80000 samples and 5 s that is sample 40000, so a
    // window taken from the front would give different input.
    int ref_len =
        gen_nice_matrix(const_cast<short*>(take.data()) + (c.take - c.n), c.n, ref, defaults);
    ASSERT_EQ(ref_len, len);
    EXPECT_EQ(std::memcmp(out, ref, static_cast<size_t>(len)), 0);
    delete[] ref;
    delete[] out;
    EXPECT_TRUE(counters(*s) == before) << "getExtFp does not change the session";
  }
}

TEST_F(SessionLog, LandmarkQueryUsesTheSessionSettings) {
  const std::vector<int16_t> take = sarnovi::synth::music_like(6.0, 8000.0, 9);
  auto s = make_session(1);
  ASSERT_EQ(s->resume(const_cast<short*>(take.data()), static_cast<int>(take.size())), 0);
  s->mSetting = {20, 7, {3, 4, 5, 2}, 0, 1};
  set_is_log(1);
  char* out = nullptr;
  int len = 0;
  ASSERT_EQ(s->getExtFp(out, len, 0), 0);
  EXPECT_EQ(messages().back(), "20:7:3:4:5:2:0\n");
  char* ref = nullptr;
  // Equal lengths are asserted first, since the memcmp below reads len bytes from both arrays.
  ASSERT_EQ(gen_nice_matrix(const_cast<short*>(take.data()), static_cast<int>(take.size()), ref,
                            s->mSetting),
            len);
  EXPECT_EQ(std::memcmp(out, ref, static_cast<size_t>(len)), 0);
  delete[] ref;
  delete[] out;
}

TEST_F(SessionLog, LandmarkQueryWithoutAPrintFails) {
  set_is_log(1);
  // Neither an empty take nor one of 100 samples yields a print. Setting mWavLen alone is enough,
  // as the buffer of a new session is all zeros.
  for (int take : {0, 100}) {
    clear();
    auto s = make_session(0);
    s->mWavLen = take;
    char* out = reinterpret_cast<char*>(&take);  // a stale value is not handed out again
    int len = 9;
    EXPECT_EQ(s->getExtFp(out, len, 0), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(with_prefix(messages(), "getExt"),
              std::vector<std::string>{"getExt this->mWavLen=" + std::to_string(take) +
                                       " curWavLen=" + std::to_string(take) + " time=0\n"});
  }
}

// Appends a record the way a completed pass would appear to the queries: 20 floats in the next
// free slot, then both counters raised. The other floats keep their zeros. The slot is not
// range-checked, so callers must stay below eight records.
void put_record(Session& s, float base) {
  for (int i = 0; i < 20; ++i) s.mQbhFp[s.mQbhCount][i] = base + 0.125f * static_cast<float>(i);
  ++s.mQbhCount;
  ++s.mQbhFpCount;
}

// Builds the expected wire form of such a record: 80 bytes of floats, low byte first, then zeros
// up to 520.
std::vector<uint8_t> record_bytes(float base) {
  std::vector<uint8_t> b(520, 0);
  for (int i = 0; i < 20; ++i) {
    float v = base + 0.125f * static_cast<float>(i);
    uint32_t u;
    std::memcpy(&u, &v, 4);
    // Shifting fixes the byte order whatever the host uses: 6.5f has the bits 0x40D00000 and
    // becomes 00 00 D0 40.
    for (int k = 0; k < 4; ++k)
      b[static_cast<size_t>(4 * i + k)] = static_cast<uint8_t>(u >> (8 * k));
  }
  return b;
}

// The type table: 2 refuses the landmark query but serves the humming
// records; switching to 0 serves the landmark query of the same audio.
TEST_F(SessionLog, TypeTable) {
  const std::vector<int16_t> take = sarnovi::synth::music_like(5.0, 8000.0, 2);
  // Capturing 40000 samples as type 1 keeps humming passes from running, so the store holds just
  // the record added by put_record.
  auto s = make_session(1);
  ASSERT_EQ(s->resume(const_cast<short*>(take.data()), static_cast<int>(take.size())), 0);
  put_record(*s, 6.5f);
  set_is_log(1);
  s->mType = 2;
  char* out = reinterpret_cast<char*>(s.get());
  int len = 3;
  EXPECT_EQ(s->getExtFp(out, len, 0), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_TRUE(messages().empty()) << "refused before any print attempt";
  ASSERT_EQ(s->getQbhFp(out, len), 0);
  EXPECT_EQ(len, 520);
  EXPECT_EQ(std::vector<uint8_t>(out, out + len), record_bytes(6.5f));
  delete[] out;
  // Both types must give the same print. The humming record was already fetched above, which has
  // no effect on the landmark query.
  for (int type : {0, 1}) {
    s->mType = type;
    ASSERT_EQ(s->getExtFp(out, len, 0), 0) << type;
    char* ref = nullptr;
    setting_t_ defaults = default_setting;
    EXPECT_EQ(gen_nice_matrix(const_cast<short*>(take.data()), static_cast<int>(take.size()), ref,
                              defaults),
              len);
    EXPECT_EQ(std::memcmp(out, ref, static_cast<size_t>(len)), 0);
    delete[] ref;
    delete[] out;
  }
}

// Only records not fetched before are handed out, in store order.
TEST_F(SessionLog, HumingRecordsAreHandedOutOnce) {
  set_is_log(1);
  auto s = make_session(0);
  char* out = reinterpret_cast<char*>(s.get());
  int len = 5;
  // With an empty store the query fails and clears both outputs, even though out and len held
  // stale values.
  EXPECT_EQ(s->getQbhFp(out, len), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(len, 0);
  put_record(*s, 6.0f);
  ASSERT_EQ(s->getQbhFp(out, len), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + len), record_bytes(6.0f));
  delete[] out;
  // A store that holds records but no new ones is a success with length 0. The array is still
  // non-null and must be freed.
  ASSERT_EQ(s->getQbhFp(out, len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_NE(out, nullptr);
  delete[] out;
  put_record(*s, 7.0f);
  put_record(*s, 7.5f);
  ASSERT_EQ(s->getQbhFp(out, len), 0);
  // Two of the three records are new, so 2 * 520 = 1040 bytes are handed out.
  ASSERT_EQ(len, 1040);
  std::vector<uint8_t> want = record_bytes(7.0f), second = record_bytes(7.5f);
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(std::vector<uint8_t>(out, out + len), want);
  delete[] out;
  EXPECT_EQ(s->mQbhSearchedCount, 3);
  // Each line shows the searched count from before the call: the last one says 1, although that
  // call raises it to 3.
  EXPECT_EQ(messages(), (std::vector<std::string>{"getQbh mQbhCount <= 0\n",
                                                  "getQbh mQbhCount=1  mQbhSearchedCount=0\n",
                                                  "getQbh mQbhCount=1  mQbhSearchedCount=1\n",
                                                  "getQbh mQbhCount=3  mQbhSearchedCount=1\n"}));
}

TEST(SessionQbh, FailedAllocationHandsOutNothingAndKeepsTheCounters) {
  auto s = make_session(0);
  put_record(*s, 6.0f);
  put_record(*s, 6.25f);
  const Counters before = counters(*s);
  char* out = reinterpret_cast<char*>(s.get());
  int len = 7;
  // Just the query runs while the fault is armed. Test assertions may allocate as well, so the
  // result is kept in r and checked after disarm.
  sarnovi::alloc_fault::arm(1);
  int r = s->getQbhFp(out, len);
  sarnovi::alloc_fault::disarm();
  // Without this check the test could go on although the fault never struck.
  ASSERT_TRUE(sarnovi::alloc_fault::failed());
  EXPECT_EQ(r, -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_TRUE(counters(*s) == before);
  // The retry succeeds because the failed call did not mark the records as fetched; the searched
  // count may move only once the copy is handed out.
  ASSERT_EQ(s->getQbhFp(out, len), 0);
  EXPECT_EQ(len, 1040) << "both records are still new";
  delete[] out;
}

}  // namespace
