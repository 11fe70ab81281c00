// The whole extraction and the one-shot print entry.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "landmark/landmark.h"
#include "landmark/landmark_internal.h"
#include "landmark/sites.h"

const setting_t_ default_setting = {40, 15, {6, 6, 6, 6}, 0, 0};

int AirExtr::createPrint(AirCode& code) { return createPrintUser(code); }

int AirExtr::createPrintUser(AirCode& code) {
  code.status = preProcess();
  if (mNumSamp > kMaxSeconds * mSampleRate) mNumSamp = kMaxSeconds * mSampleRate;
  if (code.status != 0) {
    sarnovi::print_site_line(__FILE__, sarnovi::landmark::kSitePreProcess);
    return 0;
  }
  code.status = specGram_fix();
  if (code.status != 0) {
    sarnovi::print_site_line(__FILE__, sarnovi::landmark::kSiteSpecGram);
    return 0;
  }
  try {
    if (localMax() == 0) {
      sarnovi::print_site_line(__FILE__, sarnovi::landmark::kSiteNoPeaks);
      code.status = 1;
      return 0;
    }
    if (niceMax_nSection(mPeaks, mBandQuota) == 0) {
      // The section counters could not be allocated: no print.
      code.status = 1;
      mPrint.clear();
      return 0;
    }
    mPrint.erase(std::unique(mPrint.begin(), mPrint.end(), equalPoint), mPrint.end());
    mPrint.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    // A peak list could not grow.
    code.status = 1;
    mPrint.clear();
    return 0;
  }
  return static_cast<int>(8 * mPrint.size());
}

int gen_nice_matrix(short* pcm, int pcm_len, char*& out, setting_t_& settings) {
  AirCode code;
  AirExtr extr;
  SARNOVI_LOGD("utils pcm_len=%d\n", pcm_len);
  if (pcm_len < 0 || (pcm == nullptr && pcm_len > 0)) return 0;
  // 100 spare samples beyond the audio; the chain's buffer type is bytes.
  // On 32-bit targets the byte count of a length near 2^31 would wrap.
  if (static_cast<uint64_t>(pcm_len) + 100 > SIZE_MAX / 2) return 0;
  const size_t bytes = 2 * (static_cast<size_t>(pcm_len) + 100);
  extr.mPcm = reinterpret_cast<int16_t*>(new (std::nothrow) unsigned char[bytes]);
  if (extr.mPcm == nullptr) return 0;
  extr.mSampleRate = 8000;
  extr.mChannels = 1;
  extr.mBigEndian = 0;
  extr.mFreqRange = settings.freq_range;
  extr.mTimeRange = settings.time_range;
  std::copy(settings.band_quota, settings.band_quota + 4, extr.mBandQuota);
  extr.mSleepUs = settings.sleep_us;
  extr.mSpareFlag = settings.spare_flag;
  extr.mNumSamp = static_cast<uint32_t>(pcm_len);

  // 2 * pcm_len as the logs show it (wraps only past 2^30 samples).
  const int byte_count = static_cast<int>(2u * static_cast<uint32_t>(pcm_len));
  SARNOVI_LOGD("memcpy pcm_len=%d before\n", byte_count);
  if (pcm_len > 0) std::memcpy(extr.mPcm, pcm, 2 * static_cast<size_t>(pcm_len));
  SARNOVI_LOGD("memcpy pcm_len=%d  end\n", byte_count);

  int n = extr.createPrint(code);
  if (n > 0) {
    out = new (std::nothrow) char[n];
    if (out == nullptr)
      n = 0;
    else
      std::memcpy(out, extr.mPrint.data(), static_cast<size_t>(n));
  }
  return n;
}
