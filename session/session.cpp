#include "session/session.h"

#include <cstring>
#include <new>

#include "landmark/landmark.h"

SarnoviClientSession::SarnoviClientSession()
    : mWav{},
      mWavLen(0),
      mSegPos{},
      mSegNum(1),
      mQbhFp{},
      mQbhCount(0),
      mQbhSearchedCount(0),
      mLastSegTime(0),
      mQbhFpCount(0),
      mQbhFpLimit(5),
      mType(1),
      mSetting(default_setting),
      mFinalPassOwed(false),
      mPassEnergy{} {}

SarnoviClientSession::~SarnoviClientSession() = default;

int SarnoviClientSession::resume(short* pcm, int count) {
  if (mQbhCount > 7) return -1;
  // Unsigned, so that no count can wrap the sum past the capacity check.
  if (static_cast<uint32_t>(count) + static_cast<uint32_t>(mWavLen) >
      static_cast<uint32_t>(kWavCapacity))
    return -1;
  if (count <= 0) return 0;
  // An owed final pass belongs to the samples before this call's.
  if (!settleOwedPass()) return -1;
  if (mType == 1) {
    std::memcpy(mWav + mWavLen, pcm, static_cast<size_t>(count) * sizeof(int16_t));
    mWavLen += count;
    return 0;
  }
  // Chunks of 2048 samples keep the pass trigger within 256 ms of the 3 s mark
  // however large the caller's blocks are.
  const int32_t start = mWavLen;
  SchedulerState before;
  bool saved = false;
  for (int done = 0; done < count;) {
    int n = count - done < kResumeChunk ? count - done : kResumeChunk;
    std::memcpy(mWav + mWavLen, pcm + done, static_cast<size_t>(n) * sizeof(int16_t));
    mWavLen += n;
    done += n;
    if (mWavLen - mLastSegTime > kPassSpacing) {
      if (!saved) {
        // Taken before the call's first pass: until then the call has only
        // appended samples.
        save(before);
        before.wavLen = start;
        saved = true;
      }
      SARNOVI_LOGD("resume genQhhFp curent wav len=%d\n", mWavLen);
      if (genQhhFp(mWav, static_cast<unsigned>(mWavLen), false) != 0) {
        // A pass could not run over the samples it is due on. Running it later
        // over more samples would change the records, so the call is undone
        // whole and refused: fed again, the same samples give the same passes.
        restore(before);
        return -1;
      }
    }
  }
  return 0;
}

void SarnoviClientSession::stop() {
  if (!settleOwedPass()) return;
  if (mType == 1) return;
  SARNOVI_LOGD("stop genQhhFp curent wav len=%d\n", mWavLen);
  // A failed final pass keeps what it finished; run again over the same
  // samples it gives the undisturbed result.
  if (genQhhFp(mWav, static_cast<unsigned>(mWavLen), true) != 0) mFinalPassOwed = true;
}

bool SarnoviClientSession::settleOwedPass() {
  if (!mFinalPassOwed) return true;
  // Nothing has been appended since the failed stop: mWavLen is its length.
  if (genQhhFp(mWav, static_cast<unsigned>(mWavLen), true) != 0) return false;
  mFinalPassOwed = false;
  return true;
}

void SarnoviClientSession::save(SchedulerState& s) const {
  s.wavLen = mWavLen;
  s.segNum = mSegNum;
  s.qbhCount = mQbhCount;
  s.qbhFpCount = mQbhFpCount;
  s.lastSegTime = mLastSegTime;
  std::memcpy(s.segPos, mSegPos, sizeof mSegPos);
}

void SarnoviClientSession::restore(const SchedulerState& s) {
  // The samples appended since, and the records stored since, back to zeros.
  std::memset(mWav + s.wavLen, 0, static_cast<size_t>(mWavLen - s.wavLen) * sizeof(int16_t));
  for (int r = s.qbhCount; r < mQbhCount; ++r) std::memset(mQbhFp[r], 0, sizeof mQbhFp[r]);
  mWavLen = s.wavLen;
  mSegNum = s.segNum;
  mQbhCount = s.qbhCount;
  mQbhFpCount = s.qbhFpCount;
  mLastSegTime = s.lastSegTime;
  std::memcpy(mSegPos, s.segPos, sizeof mSegPos);
}

int SarnoviClientSession::getExtFp(char*& out, int& len, int seconds) {
  if (mType == 2) {
    len = 0;
    out = nullptr;
    return -1;
  }
  short* start = mWav;
  int n = mWavLen;
  // seconds * 8000 in 64 bits: any int seconds gives a defined window, and a
  // window at least as long as the take selects the whole take.
  if (seconds > 0) {
    const int64_t window = static_cast<int64_t>(seconds) * kSamplesPerSecond;
    if (mWavLen > window) {
      start = mWav + (mWavLen - window);
      n = static_cast<int>(window);
    }
  }
  // gen_nice_matrix leaves the reference untouched when it makes no print, so
  // start from null: a failed call then hands out no buffer.
  out = nullptr;
  len = gen_nice_matrix(start, n, out, mSetting);
  SARNOVI_LOGD("getExt this->mWavLen=%d curWavLen=%d time=%d\n", mWavLen, n, seconds);
  SARNOVI_LOGD("%d:%d:%d:%d:%d:%d:%d\n", mSetting.freq_range, mSetting.time_range,
               mSetting.band_quota[0], mSetting.band_quota[1], mSetting.band_quota[2],
               mSetting.band_quota[3], mSetting.sleep_us);
  if (len > 0) return 0;
  delete[] out;  // null unless the extractor broke its contract
  out = nullptr;
  len = 0;
  return -1;
}

int SarnoviClientSession::getQbhFp(char*& out, int& len) {
  if (!settleOwedPass()) {
    out = nullptr;
    len = 0;
    return -1;
  }
  if (mQbhCount <= 0) {
    SARNOVI_LOGD("getQbh mQbhCount <= 0\n");
    out = nullptr;
    len = 0;
    return -1;
  }
  SARNOVI_LOGD("getQbh mQbhCount=%d  mQbhSearchedCount=%d\n", mQbhCount, mQbhSearchedCount);
  const int k = mQbhCount - mQbhSearchedCount;
  const int bytes = k * kQbhRecordBytes;
  char* buf = new (std::nothrow) char[bytes];
  if (!buf) {
    out = nullptr;
    len = 0;
    return -1;
  }
  // Each value as 4 little-endian bytes, whatever the host's byte order.
  unsigned char* p = reinterpret_cast<unsigned char*>(buf);
  for (int r = mQbhSearchedCount; r < mQbhCount; ++r) {
    for (int i = 0; i < kQbhRecordValues; ++i) {
      uint32_t u;
      std::memcpy(&u, &mQbhFp[r][i], sizeof u);
      *p++ = static_cast<unsigned char>(u);
      *p++ = static_cast<unsigned char>(u >> 8);
      *p++ = static_cast<unsigned char>(u >> 16);
      *p++ = static_cast<unsigned char>(u >> 24);
    }
  }
  out = buf;
  len = bytes;
  mQbhSearchedCount += k;
  return 0;
}
