// rfft_fix_lanes: frames that fit the exactness bound of the vector lanes go
// through fft/lanes.h (two lanes everywhere, four with AVX2 and FMA where the
// CPU has them); the others through rfft_fix, with the same results.
#include <new>

#include "fft/fft.h"

#define FFT_LANES_NS base
#define FFT_LANES_K 2
#include "fft/lanes.h"

namespace sarnovi::fft {

#if defined(SARNOVI_FFT_AVX2)
namespace avx2 {
// fft/lanes_avx2.cpp: transform_lanes for four lanes, compiled for AVX2.
void run(int32_t* x, int m, bool reversed, double bound, bool* use, void* work);
void q15(int64_t* p, int outputs, bool* use, void* work);
}  // namespace avx2
#endif

namespace {

bool use_avx2() {
#if defined(SARNOVI_FFT_AVX2)
  // __builtin_cpu_init first: the check may run from a static constructor.
  static const bool has =
      (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
  return has && !g_two_lanes;
#else
  return false;
#endif
}

}  // namespace

bool g_two_lanes = false;
bool g_wide_lanes = false;
bool g_all_block_sums = false;

// The lanes' values and, behind them, the prefix sums of the mixed form.
struct LaneWork {
  alignas(32) double v[(kMaxLanes << kRfftMaxLog2) * 2 + kMaxLanes];
};

LaneWork* lane_work_create() { return new (std::nothrow) LaneWork; }
void lane_work_destroy(LaneWork* work) { delete work; }

int lanes() { return use_avx2() ? 4 : 2; }

void rfft_fix_lanes(int32_t* x, int m, LaneWork* work, Order order) {
  if (x == nullptr || m < 0 || m > kRfftMaxLog2) return;
  const int n = 1 << m, count = lanes();
  const bool reversed = order == Order::bit_reversed;
  bool use[kMaxLanes] = {};
  if (work != nullptr && m >= 2) {
    const double bound = base::kLaneBound;
#if defined(SARNOVI_FFT_AVX2)
    if (count == 4)
      avx2::run(x, m, reversed, bound, use, work->v);
    else
#endif
      base::transform_lanes(x, m, reversed, bound, use, reinterpret_cast<base::LaneVec*>(work->v),
                            reinterpret_cast<base::LaneVec*>(work->v) + (1 << kRfftMaxLog2));
  }
  // The plain path for the lanes left: each frame by itself through rfft_fix,
  // from its values in natural order.
  const int shift = kRfftMaxLog2 - m;
  for (int l = 0; l < count; ++l) {
    if (use[l]) continue;
    int32_t frame[1 << kRfftMaxLog2];
    for (int i = 0; i < n; ++i)
      frame[reversed ? kBitReverse11.v[i] >> shift : i] = x[i * count + l];
    rfft_fix(frame, n, m);
    for (int i = 0; i < n; ++i) x[i * count + l] = frame[i];
  }
}

void rfft_q15_lanes(int64_t* p, int outputs, LaneWork* work) {
  if (p == nullptr) return;
  const int count = lanes();
  bool use[kMaxLanes] = {};
  if (work != nullptr) {
#if defined(SARNOVI_FFT_AVX2)
    if (count == 4)
      avx2::q15(p, outputs, use, work->v);
    else
#endif
      base::q15_lanes(p, outputs, use, reinterpret_cast<base::LaneVec*>(work->v),
                      reinterpret_cast<base::LaneVec*>(work->v) + (1 << kRfftMaxLog2));
  }
  // The plain path for the lanes left: each frame through rfft_q15_reversed.
  for (int l = 0; l < count; ++l) {
    if (use[l]) continue;
    int64_t frame[kQ15Points];
    for (int i = 0; i < kQ15Points; ++i) frame[i] = p[i * count + l];
    rfft_q15_reversed(frame, outputs);
    for (int i = 0; i < kQ15Points; ++i) p[i * count + l] = frame[i];
  }
}

}  // namespace sarnovi::fft
