// Silence trim: drops leading and trailing 5.5 ms windows of low mean level.
#include <new>

#include "pcm/pcm.h"
#include "pcm/pcm_internal.h"

namespace {

constexpr double kWindowSeconds = 0.0055;

// Mean magnitude of n samples from `first`; the sum is kept in 32 bits.
double window_mean(const unsigned char* buf, uint64_t first, uint64_t n, double inv) {
  uint32_t sum = 0;
  for (uint64_t i = first; i < first + n; ++i) {
    const int32_t x = sarnovi::pcm::load16(buf, i);
    sum += static_cast<uint32_t>(x < 0 ? -x : x);  // |-32768| = 32768
  }
  return static_cast<double>(sum) * inv;
}

}  // namespace

int RemoveSilence(unsigned char*& buf, uint32_t& count, uint32_t rate, short /*width*/,
                  short /*channels*/, double startThreshold, double endThreshold) {
  const uint64_t n = static_cast<uint64_t>(static_cast<double>(rate) * kWindowSeconds);
  // Below 182 Hz the window holds no sample: nothing can be measured.
  if (n == 0) return -1;
  const double inv = 1.0 / static_cast<double>(n);
  const uint64_t total = count;

  // Forward scan over [0, N), [N, 2N), ...; a trailing part shorter than N is never tested.
  uint64_t start = total;
  for (uint64_t w = 0; w + n <= total; w += n) {
    if (window_mean(buf, w, n, inv) > startThreshold) {
      start = w;
      break;
    }
  }
  // Backward scan over windows that end at the end, each lying wholly at or after start.
  uint64_t end = total;
  if (start < total) {
    end = start;
    for (uint64_t back = n; back <= total && total - back >= start; back += n) {
      const uint64_t q = total - back;
      if (window_mean(buf, q, n, inv) > endThreshold) {
        // Keeps one sample past the loud window when there is one.
        end = q + n + 1 < total ? q + n + 1 : total;
        break;
      }
    }
  }

  count = static_cast<uint32_t>(end - start);
  size_t bytes = 0;
  sarnovi::pcm::sample_bytes(end - start, &bytes);  // at most the input's size
  unsigned char* out = new (std::nothrow) unsigned char[bytes];
  if (out == nullptr) return -1;
  if (bytes != 0) std::memcpy(out, buf + 2 * start, bytes);
  delete[] buf;
  buf = out;
  return 0;
}
