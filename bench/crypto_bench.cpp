// Throughput of the library's MD5 (next to OpenSSL's on the same 64 MiB) and
// of ICE payload encryption for the shortest and the longest key schedule.
//   ./build/bench/crypto_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "crypto/crypto.h"

#ifdef SARNOVI_BENCH_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

// 64 * 1,048,576 = 67,108,864 bytes, which still fits an int.
constexpr int kMd5Bytes = 64 << 20;

// Filled on the first call and kept, so each MD5 benchmark hashes the same bytes; callers fetch it
// before their timing loop, which keeps the filling out of the figures.
const std::vector<unsigned char>& md5_input() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(kMd5Bytes);
    uint32_t x = 12345;
    for (auto& b : d) {
      // Unsigned arithmetic wraps modulo 2^32, and the fixed start value gives the same bytes on
      // each run. The top byte is taken because the low bits of such a generator repeat after
      // short periods.
      x = x * 1664525u + 1013904223u;
      b = static_cast<unsigned char>(x >> 24);
    }
    return d;
  }();
  return data;
}

void BM_Md5_64MiB(benchmark::State& state) {
  const auto& data = md5_input();
  unsigned char digest[16];
  for (auto _ : state) {
    md5(data.data(), kMd5Bytes, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kMd5Bytes});
}
BENCHMARK(BM_Md5_64MiB)->Unit(benchmark::kMillisecond);

#ifdef SARNOVI_BENCH_OPENSSL
void BM_OpenSslMd5_64MiB(benchmark::State& state) {
  const auto& data = md5_input();
  // Sized for the largest digest EVP can produce; MD5 fills 16 bytes and sets len to 16.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), kMd5Bytes, digest, &len, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kMd5Bytes});
}
BENCHMARK(BM_OpenSslMd5_64MiB)->Unit(benchmark::kMillisecond);
#endif

// Payload sizes in bytes, key length in bytes: 8 gives 8 rounds, 64 gives 64.
void BM_IceEncrypt(benchmark::State& state) {
  const int len = static_cast<int>(state.range(0));
  const int keyLen = static_cast<int>(state.range(1));
  std::vector<char> src(static_cast<size_t>(len));
  for (int i = 0; i < len; ++i) src[static_cast<size_t>(i)] = static_cast<char>(i * 7 + 1);
  std::vector<char> key(static_cast<size_t>(keyLen));
  for (int i = 0; i < keyLen; ++i) key[static_cast<size_t>(i)] = static_cast<char>(i * 13 + 5);
  // Room for two output characters per input byte, with 8 bytes to spare before doubling: len 64
  // gives 144.
  std::vector<char> out(2 * (static_cast<size_t>(len) + 8));
  for (auto _ : state) {
    benchmark::DoNotOptimize(encrypt(src.data(), len, out.data(), key.data(), keyLen));
    // DoNotOptimize covers just the returned value; this makes the writes to out count as
    // observed, so they cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{len});
}
// The product of both lists: six runs, from 64 bytes with an 8-byte key to 1 MiB with a 64-byte
// key.
BENCHMARK(BM_IceEncrypt)->ArgsProduct({{64, 4096, 1 << 20}, {8, 64}});

void BM_IceDecrypt(benchmark::State& state) {
  const int len = static_cast<int>(state.range(0));
  const char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<char> src(static_cast<size_t>(len), 'x');
  std::vector<char> text(2 * (static_cast<size_t>(len) + 8));
  // Encrypted once outside the timing; n is the text length that decrypt gets, and both calls must
  // use the same key.
  const int n = encrypt(src.data(), len, text.data(), key, 8);
  std::vector<char> out(static_cast<size_t>(n) / 2 + 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(decrypt(text.data(), n, out.data(), key, 8));
    benchmark::ClobberMemory();
  }
  // Counts plaintext bytes, not the longer text, so the rate compares with BM_IceEncrypt.
  state.SetBytesProcessed(state.iterations() * int64_t{len});
}
BENCHMARK(BM_IceDecrypt)->Arg(1 << 20);

}  // namespace
