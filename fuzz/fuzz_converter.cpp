// aflibConverter with arbitrary factors, channel counts, volumes, input and
// output counts, over one to three consecutive calls on the same object, on
// both conversion paths. OnePrintError is the converter's documented refusal.
// Factors whose chunk buffer alone would exceed 4 M samples are skipped: the
// converter sizes it as factor x 4096 by design.
#include <cmath>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "pcm/pcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sarnovi::fuzz::Input in(data, size);
  const uint8_t mode = in.u8();
  double factor;
  switch (mode % 4) {
    case 0:
      factor = 8000.0 / (1 + in.u32() % 400000);
      break;  // the chain's own ratios
    case 1:
      factor = in.f64();
      break;  // any double
    case 2:
      factor = (1 + in.u16()) / 4096.0;
      break;
    default:
      factor = 1.0;
      break;
  }
  if (std::isfinite(factor) && std::fabs(factor) * 4096.0 > 4.0e6) return 0;
  const int32_t channels = 1 + in.u8() % 3;
  const double volume = (mode & 0x10) ? in.u8() / 64.0 : 1.0;
  const bool fast = (mode & 0x20) != 0;
  const int calls = 1 + (mode >> 6) % 3;
  aflibConverter conv((mode & 4) != 0, (mode & 8) != 0, (mode & 0x80) == 0);
  try {
    conv.initialize(factor, channels, volume);
  } catch (const OnePrintError&) {
    return 0;
  }
  for (int c = 0; c < calls && in.left() > 0; ++c) {
    int32_t in_count = static_cast<int32_t>(in.u16() % 8192);
    int32_t out_count = static_cast<int32_t>(in.u32() % (1u << 16));
    std::vector<int16_t> src(static_cast<size_t>(in_count) * channels);
    for (auto& s : src) s = static_cast<int16_t>(in.u16());
    std::vector<int16_t> dst(static_cast<size_t>(out_count) * channels + 1);
    int32_t consumed = in_count;
    try {
      int32_t r = fast ? conv.resampleFast(consumed, out_count, src.data(), dst.data())
                       : conv.resample(consumed, out_count, src.data(), dst.data());
      if (r > out_count) __builtin_trap();
    } catch (const OnePrintError&) {
    }
  }
  return 0;
}
