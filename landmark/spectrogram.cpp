// AirExtr's lifetime, conditioning and fixed-point power spectrogram.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "landmark/landmark.h"
#include "landmark/landmark_internal.h"
#include "landmark/sites.h"
#include "pcm/pcm.h"

namespace sarnovi::landmark {
namespace {
void platform_sleep(unsigned int us) { usleep(us); }
}  // namespace
SleepFn g_sleep_us = platform_sleep;
}  // namespace sarnovi::landmark

namespace {

// The spectrogram several frames at a time through rfft_fix_lanes, with the
// same values as the loop of one frame at a time: the same windowed samples,
// the same transform results, the same power sums. False (nothing written)
// when its work areas cannot be had, and the caller takes the other loop.
bool spec_lanes(const int16_t* pcm, uint32_t frames, float* const* spec, const float* window) {
  using sarnovi::fft::kMaxLanes;
  using sarnovi::landmark::kSpecRunGroups;
  constexpr size_t kRunEntries = (kSpecRunGroups - 1) * kMaxLanes * kHop + kFrameLen;
  struct Work {
    sarnovi::landmark::SpecLaneWork* fft = new (std::nothrow) sarnovi::landmark::SpecLaneWork;
    float* power = new (std::nothrow) float[kMaxLanes * kBins];
    float* w = new (std::nothrow) float[kFrameLen];
    float* wk = new (std::nothrow) float[kMaxLanes * kFrameLen];
    float* run = new (std::nothrow) float[kMaxLanes * kRunEntries];
    ~Work() {
      delete fft;
      delete[] power;
      delete[] w;
      delete[] wk;
      delete[] run;
    }
  } work;
  if (work.fft == nullptr || work.power == nullptr || work.w == nullptr || work.wk == nullptr ||
      work.run == nullptr)
    return false;
  const int lanes = sarnovi::fft::lanes();
  for (int i = 0; i < kFrameLen; ++i) {
    work.w[i] = window[i] * 1024.0f;
    for (int l = 0; l < lanes; ++l) work.wk[i * lanes + l] = work.w[i];
  }
  const uint32_t group_step = static_cast<uint32_t>(lanes);
  uint32_t f0 = 0;
  // Whole groups, a run of up to kSpecRunGroups at a time, from the run's
  // transposed samples (the last frame of a run's last group ends within the
  // samples, so every entry read exists), straight into the rows.
  while (!sarnovi::landmark::g_spec_frame_pointers && frames - f0 >= group_step) {
    const uint32_t groups = std::min<uint32_t>(kSpecRunGroups, (frames - f0) / group_step);
    const int16_t* start = pcm + static_cast<size_t>(f0) * kHop;
    const size_t group_entries = static_cast<size_t>(lanes) * kHop;
    sarnovi::landmark::spec_transpose(start, (groups - 1) * group_entries + kFrameLen, work.run);
    for (uint32_t g = 0; g < groups; ++g, f0 += group_step) {
      const int16_t* frame[kMaxLanes];
      for (int l = 0; l < lanes; ++l) frame[l] = pcm + static_cast<size_t>(f0 + l) * kHop;
      sarnovi::landmark::spec_power_transposed(work.run + g * group_entries * lanes, work.wk,
                                               work.w, frame, spec, f0, work.fft);
    }
  }
  // The rest one group at a time from its frames: whole groups straight into
  // the rows, the last, partial one into rows of lanes values (the work
  // area), which are copied.
  float* partial[kBins];
  for (int j = 0; j < kBins; ++j) partial[j] = work.power + j * lanes;
  for (; f0 < frames; f0 += group_step) {
    const int count = static_cast<int>(std::min<uint32_t>(group_step, frames - f0));
    // Past the last frame the lanes repeat it; they are never stored.
    const int16_t* frame[kMaxLanes];
    for (int l = 0; l < lanes; ++l)
      frame[l] = pcm + static_cast<size_t>(f0 + std::min(l, count - 1)) * kHop;
    if (count == lanes) {
      sarnovi::landmark::spec_power_lanes(frame, work.w, spec, f0, work.fft);
    } else {
      sarnovi::landmark::spec_power_lanes(frame, work.w, partial, 0, work.fft);
      for (int j = 0; j < kBins; ++j) std::copy_n(partial[j], count, spec[j] + f0);
    }
  }
  return true;
}

}  // namespace

AirExtr::AirExtr()
    : mPcm(nullptr),
      mSpec(nullptr),
      mFrameNum(0),
      mNumSamp(0),
      mSampleRate(0),
      mBigEndian(1),
      mChannels(0),
      mFreqRange(40),
      mTimeRange(15),
      mBandQuota{6, 6, 6, 6},
      mSleepUs(0),
      mSpareFlag(0) {}

AirExtr::~AirExtr() {
  FreeDim2Array(mSpec, kBins);
  sarnovi::landmark::free_pcm(mPcm);
}

int AirExtr::preProcess() {
  unsigned char* buf = reinterpret_cast<unsigned char*>(mPcm);
  const int r = preprocessing(buf, mNumSamp, mSampleRate, 2, mChannels, mBigEndian == 0, 8000);
  mPcm = reinterpret_cast<int16_t*>(buf);
  if (r == 0) mSampleRate = 8000;
  return r;
}

int AirExtr::initSpecZ() {
  float** spec = nullptr;
  if (!InitDim2Array<float>(spec, kBins, static_cast<int>(mFrameNum))) {
    sarnovi::print_site_line(__FILE__, sarnovi::landmark::kSiteInitSpecZ);
    return 0;
  }
  FreeDim2Array(mSpec, kBins);  // a second run replaces the first one's rows
  mSpec = spec;
  return 1;
}

int AirExtr::specGram_fix() {
  if (mNumSamp < kMinSamples) {
    const std::string text = " too short numSamp: " + std::to_string(mNumSamp);
    sarnovi::print_site_line(__FILE__, sarnovi::landmark::kSiteTooShort, text.c_str());
    return 2;
  }
  // mNumSamp >= 4000 > 2048: at least 13 frames, at most 2^32 / 160.
  mFrameNum = (mNumSamp - kFrameLen) / kHop + 1;
  // initSpecZ's allocation without the zero fill: the loop below writes
  // every element, [0, kBins) x [0, mFrameNum).
  float** spec = nullptr;
  if (!sarnovi::landmark::alloc_dim2<float>(spec, kBins, static_cast<int>(mFrameNum), false)) {
    sarnovi::print_site_line(__FILE__, sarnovi::landmark::kSiteInitSpecZ);
    sarnovi::print_site_line(__FILE__, sarnovi::landmark::kSiteSpecGramAlloc);
    return 8;
  }
  FreeDim2Array(mSpec, kBins);  // a second run replaces the first one's rows
  mSpec = spec;
  float* window = nullptr;
  if (!InitWindow(window)) {
    // The spectrogram stays allocated and zero-filled, as initSpecZ leaves it.
    for (int j = 0; j < kBins; ++j) std::fill(mSpec[j], mSpec[j] + mFrameNum, 0.0f);
    sarnovi::print_site_line(__FILE__, sarnovi::landmark::kSiteSpecGramAlloc);
    return 8;
  }
  // The pause of one frame: none for 0 or a negative value, at most
  // kMaxSleepUs, so that no setting can stall a print for long (a 15 s print
  // has 738 frames: at most 12.3 minutes of pauses, not 36 days).
  const unsigned int pause =
      mSleepUs <= 0 ? 0u : static_cast<unsigned int>(std::min(mSleepUs, kMaxSleepUs));
  if (pause != 0 || !spec_lanes(mPcm, mFrameNum, mSpec, window)) {
    // One frame at a time, with the pause after each one.
    float w[kFrameLen], power[kBins];
    for (int i = 0; i < kFrameLen; ++i) w[i] = window[i] * 1024.0f;
    for (uint32_t f = 0; f < mFrameNum; ++f) {
      sarnovi::landmark::spec_power_frame(mPcm + static_cast<size_t>(f) * kHop, w, power, 1);
      for (int j = 0; j < kBins; ++j) mSpec[j][f] = power[j];
      if (pause != 0) sarnovi::landmark::g_sleep_us(pause);
    }
  }
  FreeWindow(window);
  return 0;
}

int InitWindow(float*& window) {
  window = new (std::nothrow) float[kFrameLen];
  if (window == nullptr) return 0;
  const double step = 2.0 * M_PI / 2047.0;
  for (int i = 0; i < kFrameLen; ++i)
    window[i] = static_cast<float>(0.54 - 0.46 * std::cos(static_cast<double>(i) * step));
  return 1;
}

int FreeWindow(const float* window) {
  if (window == nullptr) return 0;
  delete[] window;
  return 1;
}

namespace sarnovi::landmark {

template <typename T>
bool alloc_dim2(T**& arr, int rows, int cols, bool zero) {
  T** a = rows >= 0 && cols >= 0 ? new (std::nothrow) T*[rows]() : nullptr;
  if (a != nullptr) {
    int i = 0;
    for (; i < rows; ++i) {
      a[i] = zero ? new (std::nothrow) T[cols]() : new (std::nothrow) T[cols];
      if (a[i] == nullptr) break;
    }
    if (i == rows) {
      arr = a;
      return true;
    }
    FreeDim2Array(a, i);
  }
  sarnovi::print_stdout_line("InitDim2Array false!");
  return false;
}

template bool alloc_dim2<float>(float**&, int, int, bool);
template bool alloc_dim2<int>(int**&, int, int, bool);

#if defined(SARNOVI_SPEC_AVX2)
namespace avx2 {
// landmark/spectrogram_lanes_avx2.cpp: power_lanes for four lanes, AVX2.
void power(const int16_t* const* frames, const float* w1024, bool* use, float* const* rows,
           size_t col, void* work);
void transpose(const int16_t* pcm, size_t count, float* tp);
void power_from_transposed(const float* tp, const float* wk, const float* w1024, bool* use,
                           float* const* rows, size_t col, void* work);
}  // namespace avx2
#endif
namespace base {
// landmark/spectrogram_lanes.cpp: power_lanes for two lanes.
void power(const int16_t* const* frames, const float* w1024, bool* use, float* const* rows,
           size_t col, void* work);
void transpose(const int16_t* pcm, size_t count, float* tp);
void power_from_transposed(const float* tp, const float* wk, const float* w1024, bool* use,
                           float* const* rows, size_t col, void* work);
}  // namespace base

bool g_spec_frame_pointers = false;

// The frames of a group that the lanes left unused, one at a time.
static void power_of_unused(const bool* use, const int16_t* const* frames, const float* w1024,
                            float* const* rows, size_t col) {
  for (int l = 0; l < sarnovi::fft::lanes(); ++l) {
    if (use[l]) continue;
    float power[kBins];
    spec_power_frame(frames[l], w1024, power, 1);
    for (int j = 0; j < kBins; ++j) rows[j][col + static_cast<size_t>(l)] = power[j];
  }
}

void spec_transpose(const int16_t* pcm, size_t count, float* tp) {
#if defined(SARNOVI_SPEC_AVX2)
  if (sarnovi::fft::lanes() == 4) return avx2::transpose(pcm, count, tp);
#endif
  base::transpose(pcm, count, tp);
}

void spec_power_transposed(const float* tp, const float* wk, const float* w1024,
                           const int16_t* const* frames, float* const* rows, size_t col,
                           SpecLaneWork* work) {
  bool use[sarnovi::fft::kMaxLanes] = {};
#if defined(SARNOVI_SPEC_AVX2)
  if (sarnovi::fft::lanes() == 4)
    avx2::power_from_transposed(tp, wk, w1024, use, rows, col, work->v);
  else
#endif
    base::power_from_transposed(tp, wk, w1024, use, rows, col, work->v);
  power_of_unused(use, frames, w1024, rows, col);
}

void spec_power_lanes(const int16_t* const* frames, const float* w1024, float* const* rows,
                      size_t col, SpecLaneWork* work) {
  bool use[sarnovi::fft::kMaxLanes] = {};
  if (work != nullptr) {
#if defined(SARNOVI_SPEC_AVX2)
    if (sarnovi::fft::lanes() == 4)
      avx2::power(frames, w1024, use, rows, col, work->v);
    else
#endif
      base::power(frames, w1024, use, rows, col, work->v);
  }
  // The plain path for the frames beyond the lanes' bound.
  power_of_unused(use, frames, w1024, rows, col);
}

void spec_power_frame(const int16_t* frame, const float* w1024, float* power, int stride) {
  int32_t v[kFrameLen];
  // Window times 1024 first, then the sample, all in single precision;
  // |product| <= 2^25, so the truncation to 32 bits is exact.
  for (int i = 0; i < kFrameLen; ++i)
    v[i] = static_cast<int32_t>(w1024[i] * static_cast<float>(frame[i]));
  rfft_fix(v, kFrameLen, kRfftMaxLog2);
  power[0] = static_cast<float>(v[0]) * static_cast<float>(v[0]);
  for (int j = 1; j < kBins; ++j) {
    // Squares and their sum in 64 bits, rounded once to float. For j = 1024
    // both terms are the highest bin's real part: the power there is doubled.
    const int64_t re = v[j], im = v[kFrameLen - j];
    power[j * stride] = static_cast<float>(re * re + im * im);
  }
}

}  // namespace sarnovi::landmark

template <typename T>
bool InitDim2Array(T**& arr, int rows, int cols) {
  return sarnovi::landmark::alloc_dim2(arr, rows, cols, true);
}

template bool InitDim2Array<float>(float**&, int, int);
template bool InitDim2Array<int>(int**&, int, int);
