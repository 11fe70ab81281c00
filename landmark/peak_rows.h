// The row loops of peak picking (peak_pick.cpp): maxima of whole rows and the
// candidate marks. peak_rows_impl.h holds them once; they are compiled for
// the baseline vectors (SSE2, NEON) and, on x86-64, a second time for AVX2,
// chosen at run time. Each element is one maximum or one equality of two
// floats, which no vector width changes, so both builds give the same rows.
// Internal to landmark/.
#pragma once

#include <cstdint>

namespace sarnovi::landmark {

struct PeakRowOps {
  // dst[i] = max(a[i], b[i]) for i < n; dst may be a or b.
  void (*max_of)(float* dst, const float* a, const float* b, int n);
  // dst[i] = max(src[i], src[i + d]) for i < n: two windows of d values that
  // start d apart make one window of 2d values. dst and src do not overlap.
  void (*double_window)(float* dst, const float* src, int d, int n);
  // Bit c % 64 of hit[c / 64] is 1 where s[c] equals max(a[c], b[c]), else
  // 0, for c < n; the bits of the last word from n on are 0.
  void (*mark_candidates)(uint64_t* hit, const float* s, const float* a, const float* b, int n);
  // Both at once, 64 values at a time: dst[i] = max(prev[i], row[i]), then
  // the marks of s against max(a[i], dst[i]) as mark_candidates makes them
  // with b = dst. dst is none of the others.
  void (*max_and_mark)(float* dst, uint64_t* hit, const float* prev, const float* row,
                       const float* s, const float* a, int n);
};

// The AVX2 build where the CPU has AVX2 and g_peak_rows_baseline is false,
// the baseline build otherwise.
const PeakRowOps& peak_row_ops();
extern bool g_peak_rows_baseline;  // tests: the baseline build on AVX2 CPUs too

}  // namespace sarnovi::landmark
