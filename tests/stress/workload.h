// The fixed work of the concurrency stress and soak tests: recording
// sessions driven end to end and one-shot calls, each reduced to the bytes
// and status codes it produced, so that runs can be compared exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sarnovi::stress {

// One take for a session: 8000 Hz mono PCM and the block sizes in which it
// is handed to resume.
struct Take {
  std::vector<int16_t> pcm;
  std::vector<int> blocks;
  int type = 0;  // session type set before the first resume
};

// `n` different takes: hummed phrases, music-like audio, silence, full scale.
std::vector<Take> make_takes(int n, double seconds);

// Creates a session, sets its type, resumes the take block by block, asks for
// both queries half-way, stops, asks again (whole take and last 3 s), fetches
// the humming records twice, destroys it. Returns every status and byte.
std::string run_session(const Take& take);

// One-shot calls that take no session.
enum class OneShot {
  kPrint,
  kPrintSettings,
  kResample44kStereo,
  kResample16kBigEndian,
  kEncrypt,
  kDecrypt,
  kSign,
  kCount
};
std::string run_one_shot(OneShot kind);

}  // namespace sarnovi::stress
