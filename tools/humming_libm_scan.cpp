// One-off check that the humming code's libm calls give the same float on
// every platform. Run once by hand (not in CI); it takes a few minutes.
//
//   humming_libm_scan [--threads N]   scans (default 4 threads)
//   humming_libm_scan --q15-table     prints humming/acf_twiddle_q15.cpp
//
// Each scan takes every input the code can meet, computes a reference in
// long double (64-bit mantissa), and checks two things:
//  - "libm": this platform's double function, rounded to float, gives the
//    float of the reference;
//  - "robust": the float stays the same when the double result moves by up
//    to 2 units in the last place either way, so any libm whose double
//    result is within 1.5 units of the exact value gives the same float.
// Scans:
//  log10  (float)log10((double)x) for every positive finite float x, and the
//         number of values in [60, 700] Hz where glibc's log10f differs;
//  exp    (float)(0.35 * exp(3.0 * a)) for every float a in [0, 16] (the
//         path cost; |r - 1| stays below 9 for 65..640 Hz candidates);
//  pow    (float)pow((double)q, 0.25) for every float q in [0, 2] (window_acf);
//  cos    (float)(0.5 - 0.5 * cos(2 pi i / (N - 1))) for N = 2 .. 512 and
//         i = 0 .. N - 1 (the Hann window of every frame length).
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
    if (extra.load())
      std::printf("  log10f differs in [60,700]: %llu", (unsigned long long)extra.load());
    std::printf("\n");
    for (auto& n : notes) std::printf("    %s\n", n.c_str());
    std::fflush(stdout);
  }
};

// Whether (float)f(d) is the same for d = d0 - 2 ulp .. d0 + 2 ulp.
template <typename F>
bool robust(double d0, F chain) {
  const float ref = chain(d0);
  double lo = d0, hi = d0;
  for (int k = 0; k < 2; ++k) {
    lo = std::nextafter(lo, -INFINITY);
    hi = std::nextafter(hi, INFINITY);
    if (chain(lo) != ref || chain(hi) != ref) return false;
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

void scan_log10(int threads) {
  Tally t;
  run_threads(threads, 1, 0x7F7FFFFFu, [&](uint64_t bits) {
    const float x = bits_to_float(static_cast<uint32_t>(bits));
    const long double L = log10l(static_cast<long double>(x));
    const float ref = static_cast<float>(L);
    const float lib = static_cast<float>(std::log10(static_cast<double>(x)));
    t.inputs++;
    if (lib != ref) {
      t.libm_diff++;
      t.note("log10 libm x=%.9g ref=%.9g", x, ref);
    }
    if (!robust(static_cast<double>(L), [](double d) { return static_cast<float>(d); })) {
      t.fragile++;
      t.note("log10 fragile x=%.9g ref=%.9g", x, ref);
    }
    if (x >= 60.0f && x <= 700.0f && log10f(x) != ref) t.extra++;
  });
  t.report("log10");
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
      t.fragile++;
      t.note("exp fragile a=%.9g ref=%.9g", a, ref);
    }
  });
  t.report("exp");
}

void scan_pow(int threads) {
  Tally t;
  auto chain = [](double p) { return static_cast<float>(p); };
  run_threads(threads, 0, 0x40000000u, [&](uint64_t bits) {
    const float q = bits_to_float(static_cast<uint32_t>(bits));
    const long double Q = sqrtl(sqrtl(static_cast<long double>(q)));
    const double p0 = static_cast<double>(Q);
    const float ref = chain(p0);
    t.inputs++;
    if (chain(std::pow(static_cast<double>(q), 0.25)) != ref) {
      t.libm_diff++;
      t.note("pow libm q=%.9g ref=%.9g", q, ref);
    }
    if (!robust(p0, chain)) {
      t.fragile++;
      t.note("pow fragile q=%.9g ref=%.9g", q, ref);
    }
  });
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
        t.fragile++;
        t.note("cos fragile N=%g i=%g", N, i);
      }
    }
  t.report("cos");
}

void print_q15_table() {
  std::printf(
      "// Generated by tools/humming_libm_scan.cpp (--q15-table); do not edit.\n"
      "// Rule of rfft_twiddle scaled by 2^15: for L = 16 .. 1024 and j = 1 .. L/8 - 1,\n"
      "// trunc(2^15 cos a), trunc(2^15 sin a), trunc(2^15 cos 3a), trunc(2^15 sin 3a),\n"
      "// with pi, e = 2 pi / L, a = j e and 3a rounded to float, cos and sin in double.\n"
      "#include \"humming/pitch_internal.h\"\n\n"
      "namespace humming_internal {\n\n"
      "const int32_t acf_twiddle_q15[kAcfTwiddleCount][4] = {\n");
  const float pi = static_cast<float>(M_PI);
  int count = 0;
  for (int L = 16; L <= 1024; L *= 2) {
    const float e = 2.0f * pi / static_cast<float>(L);
    for (int j = 1; j < L / 8; ++j, ++count) {
      const float a = static_cast<float>(j) * e;
      const float a3 = 3.0f * a;
      std::printf("    {%d, %d, %d, %d},  // L=%d j=%d\n",
                  static_cast<int>(std::trunc(32768.0 * std::cos(static_cast<double>(a)))),
                  static_cast<int>(std::trunc(32768.0 * std::sin(static_cast<double>(a)))),
                  static_cast<int>(std::trunc(32768.0 * std::cos(static_cast<double>(a3)))),
                  static_cast<int>(std::trunc(32768.0 * std::sin(static_cast<double>(a3)))), L, j);
    }
  }
  std::printf("};\n\n}  // namespace humming_internal\n");
  if (count != 247) std::fprintf(stderr, "unexpected entry count %d\n", count);
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 4;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--q15-table")) {
      print_q15_table();
      return 0;
    }
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
  }
  if (threads < 1) threads = 1;
  std::printf("long double mantissa bits: %d, threads: %d\n", LDBL_MANT_DIG, threads);
  scan_cos();
  scan_pow(threads);
  scan_exp(threads);
  scan_log10(threads);
  return 0;
}
