// One-off check that the humming code's libm calls give the same float on
// every platform. Run once by hand (not in CI); it takes a few minutes.
//
//   humming_libm_scan [--threads N]   scans (default 4 threads)
//   humming_libm_scan --tables        only the window scans (cos, pow)
//
// Build (GCC, x86-64; libquadmath decides the near-midpoint log10 cases):
//   g++ -std=gnu++17 -O2 -ffp-contract=off -pthread tools/humming_libm_scan.cpp
//       -o humming_libm_scan -lquadmath
//
// Each scan takes every input the code can meet, computes a reference in
// long double (64-bit mantissa), and checks two things:
//  - "libm": this platform's double function, rounded to float, gives the
//    float of the reference;
//  - "robust": the float stays the same when the double result moves by up
//    to 4 units in the last place either way, so any libm whose double
//    result is within 3.5 units of the exact value gives the same float.
// The inputs that are not robust ("fragile") are listed; for log10 they are
// decided in 113-bit arithmetic and printed as the exception table of
// humming/pitch_internal.h.
// Scans:
//  log10  (float)log10((double)x) for every positive finite float x, and the
//         number of values in [60, 700] Hz where glibc's log10f differs;
//  exp    (float)(0.35 * exp(3.0 * a)) for every float a in [0, 16] (the
//         path cost; |r - 1| stays below 9 for 65..640 Hz candidates);
//  pow    (float)pow((double)q, 0.25) for every quotient R[k] / R[0] of the
//         window_acf of every frame length 2 .. 512;
//  cos    (float)(0.5 - 0.5 * cos(2 pi i / (N - 1))) for N = 2 .. 512 and
//         i = 0 .. N - 1 (the Hann window of every frame length).
#include <quadmath.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

float bits_to_float(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

struct Tally {
  std::atomic<uint64_t> inputs{0}, libm_diff{0}, fragile{0}, extra{0};
  std::mutex mu;
  std::vector<std::string> notes;
  void note(const char* fmt, double a, double b) {
    std::lock_guard<std::mutex> lk(mu);
    if (notes.size() >= 20) return;
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    notes.emplace_back(buf);
  }
  void report(const char* name) {
    std::printf("%-6s inputs %llu  libm differs %llu  fragile %llu", name,
                static_cast<unsigned long long>(inputs.load()),
                static_cast<unsigned long long>(libm_diff.load()),
                static_cast<unsigned long long>(fragile.load()));
    if (extra.load()) std::printf("  extra %llu", (unsigned long long)extra.load());
    std::printf("\n");
    for (auto& n : notes) std::printf("    %s\n", n.c_str());
    std::fflush(stdout);
  }
};

// Equal floats, or both NaN (frame length 2 has an all-zero window).
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Units in the last place by which the double result may move.
constexpr int kWindow = 4;

// Whether (float)f(d) is the same for d = d0 - kWindow ulp .. d0 + kWindow ulp.
template <typename F>
bool robust(double d0, F chain) {
  const float ref = chain(d0);
  double lo = d0, hi = d0;
  for (int k = 0; k < kWindow; ++k) {
    lo = std::nextafter(lo, -INFINITY);
    hi = std::nextafter(hi, INFINITY);
    if (!same(chain(lo), ref) || !same(chain(hi), ref)) return false;
  }
  return true;
}

void run_threads(int threads, uint64_t first, uint64_t last,
                 const std::function<void(uint64_t)>& body) {
  std::vector<std::thread> pool;
  const uint64_t chunk = 1u << 16;
  std::atomic<uint64_t> next{first};
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (;;) {
        const uint64_t b = next.fetch_add(chunk);
        if (b > last) return;
        const uint64_t e = b + chunk - 1 < last ? b + chunk - 1 : last;
        for (uint64_t i = b; i <= e; ++i) body(i);
      }
    });
  for (auto& th : pool) th.join();
}

// Correctly rounded float log10 of x from a 113-bit evaluation, or false
// when even that cannot decide (never happened).
bool log10_quad(float x, float* out) {
  const __float128 L = log10q(static_cast<__float128>(x));
  const float f = static_cast<float>(L);  // libquadmath rounds correctly
  // Distance from the nearer float midpoint, relative to |L|.
  const float up = std::nextafter(f, INFINITY), down = std::nextafter(f, -INFINITY);
  const __float128 mid_up = (static_cast<__float128>(f) + up) / 2;
  const __float128 mid_down = (static_cast<__float128>(f) + down) / 2;
  __float128 dist =
      fabsq(L - mid_up) < fabsq(L - mid_down) ? fabsq(L - mid_up) : fabsq(L - mid_down);
  *out = f;
  return L == 0 || dist > fabsq(L) * static_cast<__float128>(1e-30);
}

void scan_log10(int threads) {
  Tally t;
  std::vector<uint32_t> fragile;
  run_threads(threads, 1, 0x7F7FFFFFu, [&](uint64_t bits) {
    const float x = bits_to_float(static_cast<uint32_t>(bits));
    const long double L = log10l(static_cast<long double>(x));
    const float ref = static_cast<float>(L);
    const float lib = static_cast<float>(std::log10(static_cast<double>(x)));
    t.inputs++;
    const bool fr = !robust(static_cast<double>(L), [](double d) { return static_cast<float>(d); });
    if (lib != ref && !fr) {
      t.libm_diff++;
      t.note("log10 libm x=%.9g ref=%.9g", x, ref);
    }
    if (fr) {
      t.fragile++;
      std::lock_guard<std::mutex> lk(t.mu);
      fragile.push_back(static_cast<uint32_t>(bits));
    }
    if (x >= 60.0f && x <= 700.0f && log10f(x) != ref) t.extra++;
  });
  t.report("log10");
  std::printf("log10: 'extra' counts floats in [60, 700] where log10f differs\n");
  std::sort(fragile.begin(), fragile.end());
  std::printf("log10 exceptions (input bits, correctly rounded result bits), %zu:\n",
              fragile.size());
  int lib_wrong = 0;
  for (uint32_t b : fragile) {
    const float x = bits_to_float(b);
    float f;
    const bool sure = log10_quad(x, &f);
    uint32_t fb;
    std::memcpy(&fb, &f, 4);
    const float lib = static_cast<float>(std::log10(static_cast<double>(x)));
    if (lib != f) ++lib_wrong;
    std::printf("    {0x%08X, 0x%08X},  // %.9g -> %.9g%s%s\n", b, fb, x, f,
                lib != f ? " (this libm: wrong)" : "", sure ? "" : " UNDECIDED");
  }
  std::printf("log10 exceptions where this libm is wrong: %d\n", lib_wrong);
}

void scan_exp(int threads) {
  Tally t;
  auto chain = [](double e) { return static_cast<float>(0.35 * e); };
  run_threads(threads, 0, 0x41800000u, [&](uint64_t bits) {
    const float a = bits_to_float(static_cast<uint32_t>(bits));
    const double z = 3.0 * static_cast<double>(a);  // exact: 24 + 2 bits
    const long double E = expl(static_cast<long double>(z));
    const double e0 = static_cast<double>(E);
    const float ref = chain(e0);
    t.inputs++;
    if (chain(std::exp(z)) != ref) {
      t.libm_diff++;
      t.note("exp libm a=%.9g ref=%.9g", a, ref);
    }
    if (!robust(e0, chain)) {
      // |r - 1.0f| for a float r: every float from 0.5 up, and below 0.5 only
      // multiples of 2^-24 (r - 1 is exact for r >= 0.5, 1 - r rounds for r < 0.5
      // only to values of at least 0.5).
      const bool reachable = a >= 0.5f || std::fmod(a, 5.9604644775390625e-8f) == 0.0f;
      if (reachable) {
        t.fragile++;
        t.note("exp fragile a=%.9g ref=%.9g", a, ref);
      } else {
        t.extra++;
      }
    }
  });
  t.report("exp");
  std::printf("exp: 'extra' counts fragile inputs that no |r - 1.0f| can take\n");
}

// window_acf of every frame length: w from the correctly rounded cosine
// (robust by scan_cos), R[k] and the quotients in float as the tracker
// forms them, then the power 0.25 of each quotient.
void scan_pow() {
  Tally t;
  const double two_pi = 6.283185307179586;
  auto chain = [](double p) { return static_cast<float>(p); };
  std::vector<float> w(512), r(512);
  for (int N = 2; N <= 512; ++N) {
    for (int i = 0; i < N; ++i) {
      const double arg = two_pi * i / (N - 1);
      const double c0 = static_cast<double>(cosl(static_cast<long double>(arg)));
      w[i] = static_cast<float>(0.5 - 0.5 * c0);
    }
    for (int k = 0; k < N; ++k) {
      float acc = 0.0f;
      for (int j = 0; j <= N - 1 - k; ++j) acc += w[j] * w[j + k];
      r[k] = acc;
    }
    for (int k = 0; k < N; ++k) {
      const float q = r[k] / r[0];
      const double p0 = static_cast<double>(sqrtl(sqrtl(static_cast<long double>(q))));
      const float ref = chain(p0);
      t.inputs++;
      if (!same(chain(std::pow(static_cast<double>(q), 0.25)), ref)) {
        t.libm_diff++;
        t.note("pow libm N=%g k=%g", N, k);
      }
      if (!robust(p0, chain)) {
        t.fragile++;
        t.note("pow fragile N=%g k=%g", N, k);
      }
    }
  }
  t.report("pow");
}

void scan_cos() {
  Tally t;
  const double two_pi = 6.283185307179586;
  auto chain = [](double c) { return static_cast<float>(0.5 - 0.5 * c); };
  for (int N = 2; N <= 512; ++N)
    for (int i = 0; i < N; ++i) {
      const double arg = two_pi * i / (N - 1);
      const double c0 = static_cast<double>(cosl(static_cast<long double>(arg)));
      const float ref = chain(c0);
      t.inputs++;
      if (chain(std::cos(arg)) != ref) {
        t.libm_diff++;
        t.note("cos libm N=%g i=%g", N, i);
      }
      if (!robust(c0, chain)) {
        if (i == 0 || i == N - 1) {
          t.extra++;  // the ends of the window, see below
        } else {
          t.fragile++;
          t.note("cos fragile N=%g i=%g", N, i);
        }
      }
    }
  t.report("cos");
  std::printf(
      "cos: 'extra' counts the window ends i = 0 and i = N - 1, where the cosine is\n"
      "1.0 (i = 0) or lies within 1e-30 of 1.0 (2 pi rounded), so that only a libm\n"
      "result of the double below 1.0 changes w (to 5.6e-17 instead of 0).\n");
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 4;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
  }
  if (threads < 1) threads = 1;
  std::printf("long double mantissa bits: %d, threads: %d\n", LDBL_MANT_DIG, threads);
  const bool only_tables = argc > 1 && !std::strcmp(argv[argc - 1], "--tables");
  scan_cos();
  scan_pow();
  if (only_tables) return 0;
  scan_exp(threads);
  scan_log10(threads);
  return 0;
}
