// Byte-order stage: values stored high byte first become host-order samples.
#include <new>

#include "pcm/pcm.h"
#include "pcm/pcm_internal.h"

int AdjustByteOrder(unsigned char*& buf, uint32_t count, uint32_t /*rate*/, short /*width*/,
                    short channels, bool& littleEndian) {
  if (buf == nullptr) return -1;
  // Other channel counts are left to the caller's channel check (-3): the
  // buffer stays as it is rather than being read with a size it may not have.
  if (channels != 1 && channels != 2) return 0;
  const uint64_t n = static_cast<uint64_t>(count) * static_cast<uint64_t>(channels);
  size_t bytes = 0;
  if (!sarnovi::pcm::sample_bytes(n, &bytes)) return -1;
  unsigned char* out = new (std::nothrow) unsigned char[bytes];
  if (out == nullptr) return -1;
  const unsigned char* in = buf;
  for (size_t i = 0; i < bytes; i += 2) {
    // Both bytes taken unsigned; the first of each pair is the high byte
    // unless the flag says the data is little-endian already.
    const unsigned hi = littleEndian ? in[i + 1] : in[i];
    const unsigned lo = littleEndian ? in[i] : in[i + 1];
    const uint16_t v = static_cast<uint16_t>((hi << 8) | lo);
    std::memcpy(out + i, &v, 2);
  }
  delete[] buf;
  buf = out;
  return 0;
}
