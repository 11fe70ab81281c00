// Correctly rounded single-precision log10, the same bits on every platform.
//
// The double log10 rounded to float is correctly rounded for every positive
// float except for inputs whose log10 lies very close to the midpoint of two
// floats. tools/humming_libm_scan.cpp scanned all 2139095039 positive finite
// floats against log10l: for every input but the 31 below, the float does not
// change when the double log10 moves by up to 4 units in the last place, so
// any libm within 3.5 units (glibc, Android's bionic) gives the correctly
// rounded result. The 31 inputs were decided in 113-bit arithmetic
// (libquadmath) and are answered from the table; glibc 2.36's double log10
// rounds one of them the wrong way. glibc's log10f, by contrast, is one unit
// off for 4 % of the floats between 60 and 700 (1192609 values), so it is
// not used.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "humming/pitch_internal.h"

namespace sarnovi::humming {

namespace {

struct Log10Exception {
  uint32_t in;   // bits of the input
  uint32_t out;  // bits of the correctly rounded log10
};

// Sorted by input bits (positive floats sort like their bits).
constexpr Log10Exception kLog10Exceptions[] = {
    {0x0225F259, 0xC213A7DE},  // 1.21918359e-37 -> -36.9139328
    {0x058ECD6A, 0xC20B7CE1},  // 1.3429073e-35 -> -34.8719521
    {0x0A4D4CE8, 0xC2000527},  // 9.88485542e-33 -> -32.0050316
    {0x0E10C607, 0xC1EDFCE8},  // 1.78447171e-30 -> -29.7484894
    {0x0EFEEE7A, 0xC1E99D23},  // 6.28454789e-30 -> -29.2017269 (glibc 2.36: wrong)
    {0x10B88AEC, 0xC1E11A7D},  // 7.27892463e-29 -> -28.1379337
    {0x120B93DC, 0xC1DAD957},  // 4.40429171e-28 -> -27.356123
    {0x1266ADA7, 0xC1D91A7D},  // 7.27892463e-28 -> -27.1379337
    {0x13AE78D3, 0xC1D2D957},  // 4.40429171e-27 -> -26.356123
    {0x15964DC5, 0xC1C9BBED},  // 6.07072162e-26 -> -25.2167606
    {0x1944E975, 0xC1B7F01F},  // 1.01801088e-23 -> -22.9922466
    {0x1EAC122F, 0xC19DEA75},  // 1.82187289e-20 -> -19.739481
    {0x262CA79A, 0xC1738F9C},  // 5.990163e-16 -> -15.2225609
    {0x2B1B73F9, 0xC144201D},  // 5.52280064e-13 -> -12.2578402
    {0x2F149212, 0xC11DE885},  // 1.35124162e-10 -> -9.86926746
    {0x427A28E9, 0x3FE5E87D},  // 62.5399513 -> 1.79615748
    {0x43079CCE, 0x40087799},  // 135.612518 -> 2.13229966
    {0x45BDEDC8, 0x407228D0},  // 6077.72266 -> 3.783741
    {0x4DFF4DDC, 0x410BA8B4},  // 535411584 -> 8.72868729
    {0x56F8C876, 0x41622D04},  // 1.36769928e+14 -> 14.1359901
    {0x5D610FE9, 0x41900C01},  // 1.01358981e+18 -> 18.0058613
    {0x5F3315A3, 0x4198E2CB},  // 1.29043995e+19 -> 19.1107388
    {0x604DF02C, 0x419E3014},  // 5.93576366e+19 -> 19.7734756
    {0x610567E4, 0x41A17EEC},  // 1.53806442e+20 -> 20.1869736
    {0x62A6C1DD, 0x41A97EEC},  // 1.53806442e+21 -> 21.1869736
    {0x6307980C, 0x41AB2F6E},  // 2.50126658e+21 -> 21.398159
    {0x63CE2F36, 0x41AF0CB5},  // 7.60686237e+21 -> 21.8812046
    {0x64A97E0F, 0x41B32F6E},  // 2.50126658e+22 -> 22.398159
    {0x65903D25, 0x41B770F4},  // 8.51435864e+22 -> 22.9301529
    {0x6F592C3C, 0x41E69E9C},  // 6.72117232e+28 -> 28.827446
    {0x7F6362E7, 0x4219EBE5},  // 3.02248285e+38 -> 38.4803658
};

}  // namespace

float log10_single(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const auto* end = std::end(kLog10Exceptions);
  const auto* it = std::lower_bound(std::begin(kLog10Exceptions), end, bits,
                                    [](const Log10Exception& e, uint32_t b) { return e.in < b; });
  if (it != end && it->in == bits) {
    float r;
    std::memcpy(&r, &it->out, sizeof r);
    return r;
  }
  return static_cast<float>(std::log10(static_cast<double>(x)));
}

const uint32_t* log10_exception_inputs(int* count) {
  static const auto inputs = [] {
    struct Inputs {
      uint32_t v[std::size(kLog10Exceptions)];
    } r{};
    for (size_t i = 0; i < std::size(kLog10Exceptions); ++i) r.v[i] = kLog10Exceptions[i].in;
    return r;
  }();
  *count = static_cast<int>(std::size(kLog10Exceptions));
  return inputs.v;
}

}  // namespace sarnovi::humming
