// Differential: the tracker's second transform in the lanes (rfft_q15_lanes,
// both lane builds, with and without the wide butterflies forced) against
// rfft_q15_reversed frame by frame, over the whole input range. The input
// picks the outputs (a pruned last stage or every slot) and, per frame, a
// kind and a scale: raw values of any sign, the tracker's power spectrum of a
// frame of up to 2^29 (full-scale noise, clipped squares), single bins, or
// generated noise spectra. Every frame is halved until its sum of |values|
// lies below 2^47, the range of the plain transform (below it no 64-bit
// product sum overflows); from 2^46 on the frame leaves the lanes for the
// plain transform, so both sides of that bound are reached. Any difference
// aborts.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fft/fft.h"
#include "fuzz/fuzz_input.h"

namespace {

constexpr int kN = sarnovi::fft::kQ15Points;

int rev(int k) { return sarnovi::fft::kBitReverse11.v[k] >> 1; }

// One frame of 1024 values in the bit-reversed order of the transform.
std::vector<int64_t> frame(sarnovi::fuzz::Input& in) {
  std::vector<int64_t> p(kN, 0);
  const int kind = in.u8() % 4;
  const int shift = in.u8();
  switch (kind) {
    case 0: {  // raw values
      const int64_t scale = int64_t{1} << (shift % 16);
      for (auto& v : p) v = int64_t{in.i32()} * scale;
      break;
    }
    case 1: {  // the tracker's power spectrum of a frame of samples times 1024
      std::vector<int32_t> x(kN, 0);
      const int len = in.flag() ? 512 : 240;
      const int32_t scale = int32_t{1} << (shift % 14);
      for (int i = 0; i < len; ++i) x[i] = static_cast<int16_t>(in.u16()) * scale;
      rfft_fix(x.data(), kN, sarnovi::fft::kQ15Log2);
      p[rev(0)] = (int64_t{x[0]} * x[0]) >> 9;
      for (int k = 1; k < kN / 2; ++k) {
        const int64_t re = x[k], im = x[kN - k];
        p[rev(k)] = p[rev(kN - k)] = (re * re + im * im) >> 9;
      }
      p[rev(kN / 2)] = (int64_t{x[kN / 2]} * x[kN / 2]) >> 9;
      break;
    }
    case 2: {  // single bins, mirrored
      const int count = in.u8() % 4 + 1;
      for (int c = 0; c < count; ++c) {
        const int k = in.u16() % (kN / 2 + 1);
        const int64_t a = static_cast<int64_t>(in.u32()) << (shift % 16);
        p[rev(k)] = a;
        p[rev((kN - k) % kN)] = a;
      }
      break;
    }
    default: {  // noise spectra of a chosen magnitude
      uint32_t s = in.u32();
      const int bits = shift % 40;
      for (auto& v : p) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<int64_t>((static_cast<uint64_t>(s) << 16) >> (48 - bits % 48)) + (s >> 31);
      }
      break;
    }
  }
  for (;;) {
    uint64_t sum = 0;
    for (int64_t v : p) sum += static_cast<uint64_t>(v < 0 ? -(v + 1) : v) + (v < 0);
    if (sum < (uint64_t{1} << 47)) break;
    for (auto& v : p) v /= 2;
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sarnovi::fuzz::Input in(data, size);
  const int outputs = in.u16() % 1100;
  static sarnovi::fft::LaneWork* const work = sarnovi::fft::lane_work_create();
  for (int mode = 0; mode < 4; ++mode) {
    sarnovi::fft::g_two_lanes = (mode & 1) != 0;
    sarnovi::fft::g_wide_lanes = (mode & 2) != 0;
    const int lanes = sarnovi::fft::lanes();
    sarnovi::fuzz::Input vals = in;  // the same frames for every mode
    std::vector<int64_t> p(static_cast<size_t>(kN) * lanes);
    std::vector<std::vector<int64_t>> ref;
    for (int l = 0; l < lanes; ++l) {
      ref.push_back(frame(vals));
      for (int i = 0; i < kN; ++i) p[static_cast<size_t>(i) * lanes + l] = ref.back()[i];
    }
    sarnovi::fft::rfft_q15_lanes(p.data(), outputs, work);
    const int formed = outputs <= kN / 8 ? outputs : kN;
    for (int l = 0; l < lanes; ++l) {
      sarnovi::fft::rfft_q15_reversed(ref[l].data(), outputs);
      for (int i = 0; i < formed; ++i)
        if (p[static_cast<size_t>(i) * lanes + l] != ref[l][i]) abort();
    }
  }
  sarnovi::fft::g_two_lanes = false;
  sarnovi::fft::g_wide_lanes = false;
  return 0;
}
