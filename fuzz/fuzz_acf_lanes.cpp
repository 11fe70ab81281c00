// Differential: the tracker's autocorrelation of several frames in the lanes
// (frame_acf_lanes, both lane builds, with and without the wide butterflies
// forced) against frame_acf frame by frame, over the tracker's whole input
// range. The input picks the frame length (1 .. 512: up to 256 the first
// transform starts from the non-zero slots alone, beyond it from the whole
// array), the number of lags, the number of frames (partial lane groups
// included) and, per frame, a kind and a level: raw samples, a tone, a
// clipped square, full-scale noise or silence, each at most 516000 in
// magnitude (two band-pass passes of 16-bit input stay below 2.8072^2 *
// 32768 * 2 = 516438 after the mean removal, the range of frame_acf). Loud
// frames leave the lanes' narrow bounds, so the wide and the plain forms are
// reached. Any difference in a bit of any value aborts.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fft/fft.h"
#include "fuzz/fuzz_input.h"
#include "humming/pitch_internal.h"

namespace {

constexpr float kLimit = 516000.0f;
constexpr int kMaxFrames = 7;

std::vector<float> frame(sarnovi::fuzz::Input& in, int len) {
  std::vector<float> x(512, 0.0f);
  const int kind = in.u8() % 5;
  const float level = kLimit / static_cast<float>(1u << (in.u8() % 20));
  switch (kind) {
    case 0:  // raw samples
      for (int i = 0; i < len; ++i) x[i] = level * static_cast<float>(in.i32()) / 2147483648.0f;
      break;
    case 1: {  // a tone
      const double step = 0.01 + in.u16() / 65536.0 * 3.1;
      for (int i = 0; i < len; ++i) x[i] = static_cast<float>(level * std::sin(step * i));
      break;
    }
    case 2: {  // a clipped square
      const int half = 1 + in.u8() % 64;
      for (int i = 0; i < len; ++i) x[i] = (i / half) % 2 ? level : -level;
      break;
    }
    case 3: {  // noise of the chosen level
      uint32_t s = in.u32();
      for (int i = 0; i < len; ++i) {
        s = s * 1664525u + 1013904223u;
        x[i] = level * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
      }
      break;
    }
    default:  // silence
      break;
  }
  for (int i = 0; i < len; ++i) {
    if (!(std::fabs(x[i]) <= kLimit)) x[i] = 0.0f;
  }
  return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sarnovi::fuzz::Input in(data, size);
  const int len = 1 + in.u16() % 512;
  const int max_lag = 1 + in.u16() % 511;
  const int count = 1 + in.u8() % kMaxFrames;
  std::vector<std::vector<float>> frames;
  for (int k = 0; k < count; ++k) frames.push_back(frame(in, len));
  static auto* const work = new sarnovi::humming::AcfLaneWork;
  std::vector<std::vector<float>> want(count, std::vector<float>(512, -1.0f));
  for (int k = 0; k < count; ++k)
    sarnovi::humming::frame_acf(frames[k].data(), len, max_lag, want[k].data());
  for (int mode = 0; mode < 4; ++mode) {
    sarnovi::fft::g_two_lanes = (mode & 1) != 0;
    sarnovi::fft::g_wide_lanes = (mode & 2) != 0;
    std::vector<std::vector<float>> got(count, std::vector<float>(512, -1.0f));
    const float* src[kMaxFrames];
    float* dst[kMaxFrames];
    for (int k = 0; k < count; ++k) {
      src[k] = frames[k].data();
      dst[k] = got[k].data();
    }
    sarnovi::humming::frame_acf_lanes(src, count, len, max_lag, dst, work);
    for (int k = 0; k < count; ++k)
      if (std::memcmp(got[k].data(), want[k].data(), 512 * sizeof(float)) != 0) abort();
  }
  sarnovi::fft::g_two_lanes = false;
  sarnovi::fft::g_wide_lanes = false;
  return 0;
}
