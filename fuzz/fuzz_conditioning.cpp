// preprocessing, preprocessing_db and resample with arbitrary bytes, rates,
// channel counts, sample widths and byte orders. Inputs whose conversion
// would produce more than 4 M samples are skipped: a rate of 1 Hz turns a
// second of input into 8000 samples by design, which costs time, not safety.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "pcm/pcm.h"

namespace {

const uint32_t kRates[] = {0,      1,      181,         182,   8000,  44100, 96000,
                           192000, 300000, 2147483647u, 11025, 16000, 22050, 48000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sarnovi::fuzz::Input in(data, size);
  const uint8_t entry = in.u8() % 3;
  const uint8_t rsel = in.u8();
  uint32_t rate = rsel < sizeof kRates / sizeof kRates[0] ? kRates[rsel] : in.u32();
  const uint8_t csel = in.u8();
  int32_t channels = csel % 4 == 0 ? 2 : csel % 4 == 3 ? static_cast<int16_t>(in.u16()) : 1;
  const uint8_t flag = in.u8();
  const uint8_t wsel = in.u8();
  const short width = wsel == 0xFF ? static_cast<short>(in.u16()) : 2;
  const uint32_t repeat = 1 + in.u8() % 8;
  const uint32_t cut = in.u32();  // resample: bytes handed over, at most what the buffer holds
  size_t n;
  const uint8_t* bytes = in.rest(&n);
  const size_t total = n * repeat;

  // Estimated output of the rate conversion.
  const uint32_t frames_in = channels > 0 ? static_cast<uint32_t>(total / (2u * channels)) : 0;
  if (rate != 0) {
    double kept = frames_in;
    if (kept > static_cast<double>(rate) * 36000.0) kept = static_cast<double>(rate) * 36000.0;
    if (kept * 8000.0 / rate > 4.0e6) return 0;
  }

  unsigned char* buf = new unsigned char[total ? total : 1];
  for (uint32_t r = 0; r < repeat; ++r)
    if (n) std::memcpy(buf + r * n, bytes, n);

  if (entry == 2) {
    int32_t byte_count = static_cast<int32_t>(total);
    if (cut & 0x80000000u)
      byte_count = -static_cast<int32_t>(cut & 0xFF);  // refused counts
    else if (cut & 0x40000000u && total)
      byte_count = static_cast<int32_t>(cut % total);
    int32_t r = resample(buf, byte_count, static_cast<int32_t>(rate), channels, flag);
    if (r < 0) __builtin_trap();
    if (r > 0 && !buf) __builtin_trap();
  } else {
    uint32_t count = frames_in;
    uint32_t rt = rate;
    short ch = static_cast<short>(channels);
    int r = entry == 0 ? preprocessing(buf, count, rt, width, ch, flag & 1, 8000)
                       : preprocessing_db(buf, count, rt, width, ch, flag & 1, 8000);
    if (r == 0 && (ch != 1 || rt != 8000 || !buf)) __builtin_trap();
    if (r != 0 && r != -1 && r != -2 && r != -3) __builtin_trap();
  }
  delete[] buf;
  return 0;
}
