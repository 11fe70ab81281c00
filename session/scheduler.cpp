// The humming segment scheduler: the SarnoviClientSession methods that turn
// the growing take into humming records, one per hummed phrase.
//
// Every pass re-analyses the whole take: pitch contour (10 ms frames),
// median filter, phrase starts after pauses, registration of new starts, and
// the conditioning and shaping of each due phrase into a record.
//
// Working memory (contour, starts, work array, and whatever the tracker and
// the conditioning steps allocate) lives only for the pass. If any of it
// cannot be allocated the pass ends there and reports it (-1): everything is
// released, a phrase taken up by the pass goes back to waiting, no record is
// half written, and mLastSegTime keeps its value. The same pass over the same
// samples then gives what an undisturbed pass gives; resume and stop (in
// session.cpp) see to it that the pass is run again over exactly those
// samples, never over more.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "humming/humming.h"
#include "session/session.h"

namespace {

// A phrase needs more than AVERAGE_SEG_LEN (3.8 s) of audio after its start.
// In double, 3.8 * 8000 rounds to exactly 30400.0, the threshold of the due
// test and the value of the log line.
constexpr double AVERAGE_SEG_LEN = 3.8;
constexpr double kDueSamples = AVERAGE_SEG_LEN * 8000;
static_assert(kDueSamples == 30400.0, "due threshold");
// Starts closer than this to a registered one are the same start (ms).
constexpr int kSameStartMs = 500;
// A phrase start needs more than this many unvoiced frames before it.
constexpr int kPauseFrames = 20;
// At most 7 s of contour (700 frames) enters the pipeline.
constexpr int kMaxPhraseFrames = 700;
// Phrases that shrink to this many values or fewer are rejected.
constexpr int kMinValues = 9;
// pitch_do refuses fewer samples than 0.1 s (800 at 8000 Hz); on a longer take
// the tracker fails only when its memory cannot be had.
constexpr int kPitchMinSamples = 800;

// Releases a tracker on every path out of the contour extraction.
struct TrackerGuard {
  pitch_t* p;
  ~TrackerGuard() { pitch_destroy(p); }
};

}  // namespace

namespace sarnovi::session {
bool g_reuse_energy_pass = true;
}  // namespace sarnovi::session

int SarnoviClientSession::SPitchContourExtraction_ACF(const short* samples, int count,
                                                      std::vector<float>& contour) {
  // The pass reads only the frames pitch_do writes: no zero fill.
  TrackerGuard tracker{pitch_create_unzeroed(8000.0f, 10.0f)};
  if (!tracker.p) return -1;
  const pitch_energy_store kept{sarnovi::session::g_reuse_energy_pass ? &mPassEnergy : nullptr,
                                mPassEnergySamples, mPassEnergyFiltered, kWavCapacity};
  if (pitch_do_reusing(tracker.p, samples, static_cast<int64_t>(count), kept) != 0) return -1;
  const int frames = tracker.p->frame_count;
  contour.reserve(contour.size() + static_cast<size_t>(frames > 0 ? frames : 0));
  // The tracker marks an unvoiced frame with 1.0; the contour uses 0.0.
  for (int t = 0; t < frames; ++t) {
    const float v = tracker.p->contour[t];
    contour.push_back(v > 2.0 ? v : 0.0f);
  }
  return 0;
}

int SarnoviClientSession::segByPitch(const short* samples, int count, std::vector<float>& contour,
                                     std::vector<int32_t>& starts) {
  if (SPitchContourExtraction_ACF(samples, count, contour) == -1) return -1;
  float* values = contour.data();
  SMedianFilter(values, static_cast<int>(contour.size()));
  int unvoiced = 0;
  for (size_t t = 0; t < contour.size(); ++t) {
    if (contour[t] < 2.0) {
      ++unvoiced;
    } else {
      if (unvoiced > kPauseFrames) starts.push_back(static_cast<int32_t>(t));
      unvoiced = 0;
    }
  }
  for (int32_t& s : starts) s *= 10;  // frame index to ms
  return 0;
}

int SarnoviClientSession::isInVec(const SegStru* segs, int count, int t) {
  for (int i = 0; i < count; ++i) {
    // 64-bit difference: any two int times compare without overflow.
    int64_t d = static_cast<int64_t>(segs[i].time) - t;
    if (d < 0) d = -d;
    if (d < kSameStartMs) return 1;
  }
  return 0;
}

int SarnoviClientSession::preprocess(float* values, int& count) {
  SMedianFilter(values, count);
  testDoubleHalfTune(values, count);
  if (count <= kMinValues) return -1;
  RemoveTailSil(values, count);
  if (count <= kMinValues) return -1;
  SProcessQuery(values, count);
  if (count <= kMinValues) return -1;
  SMedianFilter(values, count);
  if (count > kQbhRecordValues) count = kQbhRecordValues;
  return 0;
}

int SarnoviClientSession::genQhhFp(short* pcm, unsigned count, bool final) {
  if (pcm == nullptr || count == 0) return 0;

  std::vector<float> contour;
  std::vector<int32_t> starts;
  float* work = nullptr;
  int taken = -1;  // phrase consumed by this pass but not yet turned into a record
  try {
    // The pass always analyses the session's own take. A failed extraction
    // of a take long enough for the tracker is a tracker without memory.
    if (segByPitch(mWav, mWavLen, contour, starts) == -1 && mWavLen >= kPitchMinSamples) return -1;
    if (starts.empty()) return 0;

    for (int32_t start : starts) {
      if (isInVec(mSegPos, mSegNum, start) != 0) continue;
      if (mSegNum >= kSegCapacity) break;
      mSegPos[mSegNum].time = start;
      mSegPos[mSegNum].flag = start;
      ++mSegNum;
    }

    const int frames = static_cast<int>(contour.size());
    work = new (std::nothrow) float[frames];
    if (!work) {
      sarnovi::print_stdout_line("currentPitch == NULL");
      return -1;
    }

    for (int j = 0; j < mSegNum; ++j) {
      SegStru& seg = mSegPos[j];
      if (seg.flag == -1) continue;
      const uint32_t after = static_cast<uint32_t>(mWavLen) - static_cast<uint32_t>(seg.time) * 8u;
      if (!(static_cast<double>(after) > kDueSamples)) continue;
      // The record store holds 8 records; the limit keeps a session at 6.
      if (mQbhFpCount > mQbhFpLimit || mQbhCount >= kQbhRecords) continue;

      seg.flag = -1;
      taken = j;
      const int first = seg.time / 10;
      int n = frames - first;
      if (n < 0) n = 0;
      std::memset(work, 0, static_cast<size_t>(frames) * sizeof(float));
      if (n > 0) std::memcpy(work, contour.data() + first, static_cast<size_t>(n) * sizeof(float));

      // A noisy or rejected phrase is consumed without a record and ends the
      // pass; the phrases behind it wait for the next one.
      if (isNoise(work, n) != 0) {
        taken = -1;
        break;
      }
      if (n > kMaxPhraseFrames) n = kMaxPhraseFrames;
      if (preprocess(work, n) == -1) {
        taken = -1;
        break;
      }

      std::memcpy(mQbhFp[mQbhCount], work, static_cast<size_t>(n) * sizeof(float));
      ++mQbhCount;
      ++mQbhFpCount;
      taken = -1;
      SARNOVI_LOGD(
          "this->mQbhFpCount=%d, this->mWavLen=%d, this->mLastSegTime=%d, seg=%d, segTime=%d "
          "{this->mWavLen-this->mSegPos[i].time*8}=%d, {AVERAGE_SEG_LEN*8000}=%f\n",
          mQbhCount, mWavLen, mLastSegTime, j, seg.time, mWavLen - seg.time * 8, kDueSamples);
      if (!final) break;
    }

    delete[] work;
    mLastSegTime = mWavLen;
    return 0;
  } catch (const std::bad_alloc&) {
    // A growing array here or in a conditioning step ran out of memory: the
    // phrase in progress waits again, and mLastSegTime stays.
    if (taken >= 0) mSegPos[taken].flag = mSegPos[taken].time;
    delete[] work;
    return -1;
  }
}
