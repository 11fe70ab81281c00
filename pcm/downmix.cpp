// Stereo down-mix: (L + R) / 2, or (L - R) / 2 for channels in opposite phase.
#include <limits>
#include <new>

#include "pcm/pcm.h"
#include "pcm/pcm_internal.h"

namespace {

// Correlation below which the right channel is taken as the negated left one.
constexpr double kOppositePhase = -0.98;

template <bool kDifference>
int mix(unsigned char*& buf, uint32_t count, short& channels) {
  if (channels != 2) return -1;
  size_t bytes = 0;
  if (!sarnovi::pcm::sample_bytes(count, &bytes)) return -1;
  unsigned char* out = new (std::nothrow) unsigned char[bytes];
  if (out == nullptr) return -1;
  for (size_t k = 0; k < count; ++k) {
    // 32-bit sum, division truncating toward zero: the result stays in 16 bits.
    const int32_t l = sarnovi::pcm::load16(buf, 2 * k);
    const int32_t r = sarnovi::pcm::load16(buf, 2 * k + 1);
    sarnovi::pcm::store16(out, k, static_cast<int16_t>((kDifference ? l - r : l + r) / 2));
  }
  delete[] buf;
  buf = out;
  channels = 1;
  return 0;
}

}  // namespace

double GetCrossCorrelation(const short* samples, uint32_t count, uint32_t /*rate*/, short /*width*/,
                           short /*channels*/) {
  double sLR = 0.0, sLL = 0.0, sRR = 0.0;
  for (size_t k = 0; k < count; ++k) {
    const int32_t l = samples[2 * k];
    const int32_t r = samples[2 * k + 1];
    // Each product fits 32 bits (at most 2^30); the sums are double.
    sLR += static_cast<double>(l * r);
    sLL += static_cast<double>(l * l);
    sRR += static_cast<double>(r * r);
  }
  const double den = std::sqrt(sLL * sRR);
  // No frames or a silent channel: 0 / 0, a quiet NaN.
  if (den == 0.0) return std::numeric_limits<double>::quiet_NaN();
  return sLR / den;
}

int LPlusR(unsigned char*& buf, uint32_t count, uint32_t /*rate*/, short /*width*/,
           short& channels) {
  return mix<false>(buf, count, channels);
}

int LMinusR(unsigned char*& buf, uint32_t count, uint32_t /*rate*/, short /*width*/,
            short& channels) {
  return mix<true>(buf, count, channels);
}

int Stereo2Mono(unsigned char*& buf, uint32_t count, uint32_t rate, short width, short& channels) {
  const double corr =
      GetCrossCorrelation(reinterpret_cast<const short*>(buf), count, rate, width, channels);
  // A NaN correlation is not below the bound and selects L + R.
  const int rc = corr < kOppositePhase ? LMinusR(buf, count, rate, width, channels)
                                       : LPlusR(buf, count, rate, width, channels);
  return rc != 0 ? -1 : 0;
}
