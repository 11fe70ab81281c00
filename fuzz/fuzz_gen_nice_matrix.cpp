// gen_nice_matrix with arbitrary PCM and all seven settings, including
// negative and huge values. The PCM bytes are tiled up to a chosen length
// (up to 20 s), so short inputs still reach the 15-second limit. A print is
// whole records in time order, then frequency, with positive energies, bins
// below 1024 and frames below 738, and at most quota records per band and
// second.
#include <android/log.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "landmark/landmark.h"
#include "landmark/landmark_internal.h"

namespace {

void discard(const __android_logger_data*, const char*) {}

int32_t pick_setting(sarnovi::fuzz::Input& in, int32_t dflt) {
  static const int32_t kEdge[] = {0, 1, -1, 2, 1023, 1024, 1025, 100000, INT_MAX, INT_MIN};
  uint8_t s = in.u8();
  if (s < 128) return dflt;
  s -= 128;
  if (s < sizeof kEdge / sizeof kEdge[0]) return kEdge[s];
  if (s < 64) return s - 16;  // small values around the defaults
  return in.i32();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sarnovi::landmark::g_sleep_us = [](unsigned int) {};
  __android_log_set_logger(discard);
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  sarnovi::fuzz::Input in(data, size);
  setting_t_ s = default_setting;
  s.freq_range = pick_setting(in, s.freq_range);
  s.time_range = pick_setting(in, s.time_range);
  for (auto& q : s.band_quota) q = pick_setting(in, q);
  s.sleep_us = pick_setting(in, 0);
  s.spare_flag = in.u8();
  const uint8_t lsel = in.u8();
  set_is_log(lsel & 1);
  size_t n;
  const uint8_t* bytes = in.rest(&n);
  // Length: the input as it is, or tiled up to 0.5 s, 1 s, 15 s, 15 s + 1 sample or 20 s.
  static const uint32_t kLens[] = {0, 3999, 4000, 8000, 120000, 120001, 160000};
  uint32_t samples = static_cast<uint32_t>(n / 2);
  if ((lsel >> 1) % 8 < 7 && (lsel >> 1) % 8 > 0 && n >= 2) samples = kLens[(lsel >> 1) % 8 - 1];
  std::vector<short> pcm(samples);
  for (uint32_t i = 0; i < samples && n >= 2; ++i) {
    size_t j = (2 * static_cast<size_t>(i)) % (n & ~static_cast<size_t>(1));
    pcm[i] = static_cast<short>(bytes[j] | (bytes[j + 1] << 8));
  }
  char* out = nullptr;
  int r = gen_nice_matrix(pcm.empty() ? nullptr : pcm.data(), static_cast<int>(samples), out, s);
  set_is_log(0);
  if (r < 0 || r % 8 != 0 || (r > 0) != (out != nullptr)) __builtin_trap();
  int count[4][16] = {};
  for (int i = 0; i < r; i += 8) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(out) + i;
    uint16_t f = p[0] | (p[1] << 8), t = p[2] | (p[3] << 8);
    float e;
    std::memcpy(&e, p + 4, 4);
    if (f > 1023 || t > 737 || !(e > 0.0f)) __builtin_trap();
    if (i > 0) {
      uint16_t pf = p[-8] | (p[-7] << 8), pt = p[-6] | (p[-5] << 8);
      if (pt > t || (pt == t && pf >= f)) __builtin_trap();
    }
    if (++count[f / 256][t / 50] > s.band_quota[f / 256]) __builtin_trap();
  }
  delete[] out;
  return 0;
}
