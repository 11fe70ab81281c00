// pitch_create / pitch_do / pitch_reset with arbitrary samples, counts, rates
// and steps. Mode 0 is the scheduler's own use (8000 Hz, 10 ms); other modes
// take the rate and step from the input, restricted to steps whose frame
// table fits the fuzzer's memory limit (a step below 5 ms asks for more than
// 200 MB, which is the caller's choice, not a fault).
#include <cmath>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "humming/humming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sarnovi::fuzz::Input in(data, size);
  uint8_t mode = in.u8();
  float rate = 8000.0f, step = 10.0f;
  if (mode & 1) {
    rate = in.f32();
    step = in.f32();
    if (!(step >= 5.0f) && step > 0.0f) step = 5.0f;
  }
  // The samples are tiled `repeat` times, so short inputs still cover long calls.
  uint32_t repeat = 1 + in.u8() % 8;
  int64_t cut = static_cast<int64_t>(in.u16());  // samples of the first call
  size_t nbytes;
  const uint8_t* bytes = in.rest(&nbytes);
  std::vector<int16_t> pcm;
  pcm.reserve(nbytes / 2 * repeat);
  for (uint32_t r = 0; r < repeat; ++r)
    for (size_t i = 0; i + 1 < nbytes; i += 2)
      pcm.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));

  pitch_t* p = pitch_create(rate, step);
  if (!p) return 0;
  const int64_t n = static_cast<int64_t>(pcm.size());
  const int64_t first = cut < n ? cut : n;
  for (int pass = 0; pass < 2; ++pass) {
    const int16_t* s = pcm.empty() ? nullptr : pcm.data();
    int64_t count = pass == 0 ? first : n - first;
    if (pass == 1 && (mode & 2)) pitch_reset(p);
    if (pitch_do(p, pass == 0 ? s : s + first, count) == 0) {
      if (p->frame_count < 0 || p->frame_count > p->max_frames) __builtin_trap();
      for (int32_t t = 0; t < p->frame_count; ++t)
        if (!std::isfinite(p->contour[t])) __builtin_trap();
    }
  }
  pitch_destroy(p);
  return 0;
}
