// Rate-conversion stage of the chain: one aflibConverter call over the buffer.
#include <new>

#include "pcm/pcm.h"
#include "pcm/pcm_internal.h"

int ConvertSampleRate(unsigned char*& buf, uint32_t& count, uint32_t& rate, short /*width*/,
                      short /*channels*/, uint32_t targetRate) {
  // Rate 0 gives an infinite factor; the converter counts samples in 32 bits.
  if (rate == 0 || count > static_cast<uint32_t>(INT32_MAX)) return -1;
  const double factor = static_cast<double>(targetRate) / static_cast<double>(rate);
  const double outCount = factor * static_cast<double>(count);
  if (!(outCount + 2.0 < static_cast<double>(INT32_MAX))) return -1;
  const uint64_t outSamples = static_cast<uint64_t>(outCount + 2.0);
  size_t bytes = 0;
  if (!sarnovi::pcm::sample_bytes(outSamples, &bytes)) return -1;
  unsigned char* out = new (std::nothrow) unsigned char[bytes];
  if (out == nullptr) return -1;

  int32_t produced = -1;
  try {
    aflibConverter converter(true, false, true);
    converter.initialize(factor, 1, 1.0);
    int32_t inCount = static_cast<int32_t>(count);
    produced =
        converter.resample(inCount, static_cast<int32_t>(outCount),
                           reinterpret_cast<const int16_t*>(buf), reinterpret_cast<int16_t*>(out));
  } catch (const OnePrintError&) {
    // The converter refused the ratio: reported as this stage's failure, so
    // that nothing is thrown toward the native boundary.
    produced = -1;
  } catch (const std::bad_alloc&) {
    produced = -1;  // the converter's buffers could not be allocated
  }
  if (produced < 0) {
    delete[] out;
    return -1;
  }
  delete[] buf;
  buf = out;
  rate = targetRate;
  count = static_cast<uint32_t>(produced);
  return 0;
}
