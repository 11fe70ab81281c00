// The recognition session: one recording take of 16-bit mono audio at 8000 Hz,
// the humming records found in it so far, and the landmark query of its audio.
//
// The whole state is fixed-size inside the object: the capture buffer, the
// phrase table, the record store and the tracker's kept energy pass are
// arrays, so appending audio never allocates and the destructor releases
// nothing. Only a humming scheduler pass (types 0 and 2) allocates working
// memory, and it releases all of it before it returns. Buffers handed out by
// getExtFp and getQbhFp are array allocations owned by the caller (release
// with delete[]).
//
// The native layer reads mWav and mWavLen directly, and writes mType and
// mSetting directly, so the members are public. A session is used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "humming/humming.h"
#include "landmark/landmark.h"

// One phrase start of the session.
struct SegStru {
  int32_t time;  // start in ms from the beginning of the take (a multiple of 10)
  int32_t flag;  // == time while the phrase waits, -1 once it has been consumed
};

class SarnoviClientSession {
 public:
  static constexpr int kWavCapacity = 120000;   // samples: 15 s at 8000 Hz
  static constexpr int kSegCapacity = 30;       // phrase starts
  static constexpr int kQbhRecords = 8;         // record store slots
  static constexpr int kQbhRecordValues = 130;  // float32 values per record
  static constexpr int kQbhRecordBytes = 520;   // bytes per record
  static constexpr int kResumeChunk = 2048;     // samples per resume chunk (4096 bytes)
  static constexpr int kPassSpacing = 24000;    // new samples that trigger a pass (3 s)
  static constexpr int kSamplesPerSecond = 8000;

  // A session in the initial state: empty take, one waiting phrase at 0 ms,
  // empty record store, type 1, settings copied from default_setting.
  SarnoviClientSession();
  // Releases nothing: the session owns no other memory.
  ~SarnoviClientSession();

  // Appends count samples (count >= 0). Returns 0 when accepted, -1 when
  // refused (8 records stored, or the take would exceed 120000 samples);
  // a refused call copies nothing. In types 0 and 2 it copies in 2048-sample
  // chunks and runs a scheduler pass after every chunk that leaves more than
  // 24000 samples since the last complete pass. A pass that cannot get its
  // working memory also refuses the call (-1): the session returns to its
  // state before the call, so the same samples fed again later give the
  // records of an undisturbed session. An owed final pass (see stop) runs
  // first; while it still cannot run, the call is refused.
  int resume(short* pcm, int count);

  // Ends the take: in types 0 and 2 runs the final scheduler pass. The
  // session stays open; later resume calls keep appending. A final pass that
  // cannot get its working memory is owed: it runs again, over the same
  // samples, at the start of the next resume, stop or getQbhFp.
  void stop();

  // Landmark print of the take, or of its last `seconds` seconds when
  // seconds > 0 and the take is longer. Returns 0 with out = a new[] buffer of
  // len bytes (caller releases with delete[]), or -1 with out = null, len = 0.
  // Refused (-1) in type 2.
  int getExtFp(char*& out, int& len, int seconds);

  // The humming records not handed out before, concatenated, 520 bytes each
  // (130 little-endian float32). Returns 0 with out = a new[] buffer of len
  // bytes (len may be 0; caller releases with delete[]), or -1 with out = null
  // and len = 0 when no record exists or the buffer cannot be allocated, or
  // when an owed final pass (see stop) still cannot get its memory.
  int getQbhFp(char*& out, int& len);

  // --- Humming segment scheduler (session/scheduler.cpp) ---

  // One scheduler pass over mWav[0 .. mWavLen-1]; does nothing for a null
  // pointer or a zero count. Not final: at most one new record. Final: every
  // due phrase, until one is rejected. Returns 0, or -1 when its working
  // memory could not be had: the pass then ended with the session as it was
  // before the phrase being processed, and the same pass over the same
  // samples gives what an undisturbed pass gives.
  int genQhhFp(short* pcm, unsigned count, bool final);

  // Appends one value per 10 ms frame to contour: Hz when voiced, 0.0 when
  // not. Returns 0, or -1 when the tracker cannot be created or fails.
  int SPitchContourExtraction_ACF(const short* samples, int count, std::vector<float>& contour);

  // Median-filtered contour of the samples into contour, and the phrase starts
  // (ms, first voiced frame after more than 20 unvoiced ones) into starts.
  // Returns 0, or -1 (starts empty) when the contour extraction fails.
  int segByPitch(const short* samples, int count, std::vector<float>& contour,
                 std::vector<int32_t>& starts);

  // 1 if one of the first count entries lies less than 500 ms from t, else 0.
  int isInVec(const SegStru* segs, int count, int t);

  // Conditioning and shaping of one phrase in place. Returns 0 with count
  // set to 10..130 values, or -1 when the phrase shrinks to 9 values or fewer.
  int preprocess(float* values, int& count);

  // --- State, in declaration order ---
  int16_t mWav[kWavCapacity];                   // capture buffer; [0, mWavLen) is the take
  int32_t mWavLen;                              // samples captured, never decreases
  SegStru mSegPos[kSegCapacity];                // phrase starts in registration order
  int32_t mSegNum;                              // entries of mSegPos in use (1: {0, 0})
  float mQbhFp[kQbhRecords][kQbhRecordValues];  // record store, zeros where unwritten
  int32_t mQbhCount;                            // records stored
  int32_t mQbhSearchedCount;                    // records already handed out
  int32_t mLastSegTime;                         // mWavLen at the end of the last complete pass
  int32_t mQbhFpCount;                          // records produced
  int32_t mQbhFpLimit;                          // phrases are processed while mQbhFpCount <= this
  int32_t mType;                                // 0 both queries, 1 landmark only, 2 humming only
  setting_t_ mSetting;                          // settings for the landmark extractor
  // Beyond the members above: a final pass (stop) that could not get its
  // memory and is still to run over the first mWavLen samples.
  bool mFinalPassOwed;
  // Also beyond them: the tracker's energy pass of the last
  // scheduler pass (pitch_do_reusing). Every pass still analyses the whole
  // take; the next one, over the same samples and more, takes the energy
  // pass over the samples already seen from here instead of forming it again
  // (the same values), and checks the samples before it does. Part of the
  // fixed-size object: only [0, mPassEnergy.covered) is ever read.
  pitch_energy_t mPassEnergy;
  int16_t mPassEnergySamples[kWavCapacity];
  float mPassEnergyFiltered[kWavCapacity];

 private:
  // The scheduler state a resume call restores when one of its passes cannot
  // get its memory.
  struct SchedulerState {
    int32_t wavLen, segNum, qbhCount, qbhFpCount, lastSegTime;
    SegStru segPos[kSegCapacity];
  };
  void save(SchedulerState& s) const;
  void restore(const SchedulerState& s);
  // Runs an owed final pass; false while it still cannot run.
  bool settleOwedPass();
};

namespace sarnovi::session {
// Tests: false makes every scheduler pass form its energy pass from the first
// sample (pitch_do); the records are the same.
extern bool g_reuse_energy_pass;
}  // namespace sarnovi::session
