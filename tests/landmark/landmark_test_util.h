// Helpers that set an extractor's members directly, as its creator does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "landmark/landmark.h"

namespace sarnovi::test {

// Hands the samples to ex.mPcm (bytes from array new, as the chain expects).
inline void set_pcm(AirExtr& ex, const std::vector<int16_t>& s) {
  unsigned char* buf = new unsigned char[2 * s.size() + 2];
  if (!s.empty()) std::memcpy(buf, s.data(), 2 * s.size());
  ex.mPcm = reinterpret_cast<int16_t*>(buf);
  ex.mNumSamp = static_cast<uint32_t>(s.size());
  ex.mSampleRate = 8000;
  ex.mChannels = 1;
  ex.mBigEndian = 0;
}

// Gives ex a zero spectrogram of the given number of frames.
inline void set_spec(AirExtr& ex, int frames) {
  ex.mFrameNum = static_cast<uint32_t>(frames);
  ASSERT_TRUE(InitDim2Array<float>(ex.mSpec, kBins, frames));
}

inline std::vector<Point> points_of(const char* bytes, int len) {
  std::vector<Point> p(static_cast<size_t>(len) / 8);
  if (len > 0) std::memcpy(p.data(), bytes, static_cast<size_t>(len));
  return p;
}

}  // namespace sarnovi::test
