// Entries of the conditioning chain: preprocessing, preprocessing_db,
// resample, PrepareMono and PrepareMono_db.
#include "pcm/pcm.h"
#include "pcm/pcm_internal.h"

namespace {

using sarnovi::pcm::kMaxSeconds;
using sarnovi::pcm::kOutputRate;
using sarnovi::pcm::kSilenceThreshold;

using Mono = int (*)(unsigned char*&, uint32_t&, uint32_t&, short, short, uint32_t, double);

// Byte order, channel check, down-mix, then the mono stages of `mono`.
int condition(unsigned char*& buf, uint32_t& count, uint32_t& rate, short width, short& channels,
              bool littleEndian, Mono mono) {
  // A null buffer or a rate of 0 (an infinite conversion factor, a silence
  // window of no samples) cannot be conditioned.
  if (count == 0 || width < 0 || buf == nullptr || rate == 0) return -1;
  // 36000 seconds at most; the product needs 64 bits above 119304 Hz.
  const uint64_t cap = static_cast<uint64_t>(rate) * kMaxSeconds;
  if (count > cap) count = static_cast<uint32_t>(cap);
  if (!littleEndian && AdjustByteOrder(buf, count, rate, width, channels, littleEndian) != 0) {
    return -1;
  }
  if (channels != 1 && channels != 2) return -3;
  if (channels == 2 && Stereo2Mono(buf, count, rate, width, channels) != 0) return -2;
  return mono(buf, count, rate, width, channels, kOutputRate, kSilenceThreshold) != 0 ? -1 : 0;
}

}  // namespace

int preprocessing(unsigned char*& buf, uint32_t& count, uint32_t& rate, short width,
                  short& channels, bool littleEndian, uint32_t /*targetRate: always 8000*/) {
  return condition(buf, count, rate, width, channels, littleEndian, PrepareMono);
}

int preprocessing_db(unsigned char*& buf, uint32_t& count, uint32_t& rate, short width,
                     short& channels, bool littleEndian, uint32_t /*targetRate: always 8000*/) {
  return condition(buf, count, rate, width, channels, littleEndian, PrepareMono_db);
}

int32_t resample(unsigned char*& buf, int32_t byteCount, int32_t rate, int32_t channels,
                 uint8_t littleEndian) {
  if (buf == nullptr || byteCount <= 0 || rate < 0 || (channels != 1 && channels != 2) ||
      littleEndian > 1) {
    return 0;
  }
  // Trailing bytes of an incomplete frame are ignored.
  uint32_t frames = static_cast<uint32_t>(byteCount / (2 * channels));
  uint32_t r = static_cast<uint32_t>(rate);
  short ch = static_cast<short>(channels);
  if (preprocessing(buf, frames, r, 2, ch, littleEndian != 0, kOutputRate) != 0) return 0;
  return static_cast<int32_t>(frames);
}

int PrepareMono(unsigned char*& buf, uint32_t& count, uint32_t& rate, short width, short channels,
                uint32_t targetRate, double /*silenceThreshold: not used*/) {
  if (RemoveDCOffset(buf, count, rate, width, channels) != 0) return -1;
  if (rate != targetRate && ConvertSampleRate(buf, count, rate, width, channels, targetRate) != 0) {
    return -1;
  }
  Normalize(buf, count, rate, width, channels);
  return 0;
}

int PrepareMono_db(unsigned char*& buf, uint32_t& count, uint32_t& rate, short width,
                   short channels, uint32_t targetRate, double silenceThreshold) {
  sarnovi::print_stdout_line("remove silence");
  if (RemoveSilence(buf, count, rate, width, channels, silenceThreshold, silenceThreshold) != 0) {
    return -1;
  }
  return PrepareMono(buf, count, rate, width, channels, targetRate, silenceThreshold);
}
