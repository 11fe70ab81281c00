// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104), exported under plain C names.
#include <cstdio>
#include <cstring>

#include "crypto/crypto.h"
#include "crypto/crypto_internal.h"

namespace {

uint32_t load_le32(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void store_le32(uint32_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

inline uint32_t f_round1(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t f_round2(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t f_round3(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t f_round4(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// One step: a = b + ((a + F(b, c, d) + x + t) <<< s), all modulo 2^32.
template <uint32_t (*F)(uint32_t, uint32_t, uint32_t)>
inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
  a = b + rotl(a + F(b, c, d) + x + t, s);
}

// The compression function of RFC 1321 section 3.4: four rounds of 16 steps
// over one 64-byte block (message words little-endian), added into the state.
// The constants are floor(abs(sin(i + 1)) * 2^32).
void md5_block(md5_context_t* ctx, const unsigned char block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
  uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];

  step<f_round1>(a, b, c, d, x[0], 7, 0xd76aa478);
  step<f_round1>(d, a, b, c, x[1], 12, 0xe8c7b756);
  step<f_round1>(c, d, a, b, x[2], 17, 0x242070db);
  step<f_round1>(b, c, d, a, x[3], 22, 0xc1bdceee);
  step<f_round1>(a, b, c, d, x[4], 7, 0xf57c0faf);
  step<f_round1>(d, a, b, c, x[5], 12, 0x4787c62a);
  step<f_round1>(c, d, a, b, x[6], 17, 0xa8304613);
  step<f_round1>(b, c, d, a, x[7], 22, 0xfd469501);
  step<f_round1>(a, b, c, d, x[8], 7, 0x698098d8);
  step<f_round1>(d, a, b, c, x[9], 12, 0x8b44f7af);
  step<f_round1>(c, d, a, b, x[10], 17, 0xffff5bb1);
  step<f_round1>(b, c, d, a, x[11], 22, 0x895cd7be);
  step<f_round1>(a, b, c, d, x[12], 7, 0x6b901122);
  step<f_round1>(d, a, b, c, x[13], 12, 0xfd987193);
  step<f_round1>(c, d, a, b, x[14], 17, 0xa679438e);
  step<f_round1>(b, c, d, a, x[15], 22, 0x49b40821);

  step<f_round2>(a, b, c, d, x[1], 5, 0xf61e2562);
  step<f_round2>(d, a, b, c, x[6], 9, 0xc040b340);
  step<f_round2>(c, d, a, b, x[11], 14, 0x265e5a51);
  step<f_round2>(b, c, d, a, x[0], 20, 0xe9b6c7aa);
  step<f_round2>(a, b, c, d, x[5], 5, 0xd62f105d);
  step<f_round2>(d, a, b, c, x[10], 9, 0x02441453);
  step<f_round2>(c, d, a, b, x[15], 14, 0xd8a1e681);
  step<f_round2>(b, c, d, a, x[4], 20, 0xe7d3fbc8);
  step<f_round2>(a, b, c, d, x[9], 5, 0x21e1cde6);
  step<f_round2>(d, a, b, c, x[14], 9, 0xc33707d6);
  step<f_round2>(c, d, a, b, x[3], 14, 0xf4d50d87);
  step<f_round2>(b, c, d, a, x[8], 20, 0x455a14ed);
  step<f_round2>(a, b, c, d, x[13], 5, 0xa9e3e905);
  step<f_round2>(d, a, b, c, x[2], 9, 0xfcefa3f8);
  step<f_round2>(c, d, a, b, x[7], 14, 0x676f02d9);
  step<f_round2>(b, c, d, a, x[12], 20, 0x8d2a4c8a);

  step<f_round3>(a, b, c, d, x[5], 4, 0xfffa3942);
  step<f_round3>(d, a, b, c, x[8], 11, 0x8771f681);
  step<f_round3>(c, d, a, b, x[11], 16, 0x6d9d6122);
  step<f_round3>(b, c, d, a, x[14], 23, 0xfde5380c);
  step<f_round3>(a, b, c, d, x[1], 4, 0xa4beea44);
  step<f_round3>(d, a, b, c, x[4], 11, 0x4bdecfa9);
  step<f_round3>(c, d, a, b, x[7], 16, 0xf6bb4b60);
  step<f_round3>(b, c, d, a, x[10], 23, 0xbebfbc70);
  step<f_round3>(a, b, c, d, x[13], 4, 0x289b7ec6);
  step<f_round3>(d, a, b, c, x[0], 11, 0xeaa127fa);
  step<f_round3>(c, d, a, b, x[3], 16, 0xd4ef3085);
  step<f_round3>(b, c, d, a, x[6], 23, 0x04881d05);
  step<f_round3>(a, b, c, d, x[9], 4, 0xd9d4d039);
  step<f_round3>(d, a, b, c, x[12], 11, 0xe6db99e5);
  step<f_round3>(c, d, a, b, x[15], 16, 0x1fa27cf8);
  step<f_round3>(b, c, d, a, x[2], 23, 0xc4ac5665);

  step<f_round4>(a, b, c, d, x[0], 6, 0xf4292244);
  step<f_round4>(d, a, b, c, x[7], 10, 0x432aff97);
  step<f_round4>(c, d, a, b, x[14], 15, 0xab9423a7);
  step<f_round4>(b, c, d, a, x[5], 21, 0xfc93a039);
  step<f_round4>(a, b, c, d, x[12], 6, 0x655b59c3);
  step<f_round4>(d, a, b, c, x[3], 10, 0x8f0ccc92);
  step<f_round4>(c, d, a, b, x[10], 15, 0xffeff47d);
  step<f_round4>(b, c, d, a, x[1], 21, 0x85845dd1);
  step<f_round4>(a, b, c, d, x[8], 6, 0x6fa87e4f);
  step<f_round4>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
  step<f_round4>(c, d, a, b, x[6], 15, 0xa3014314);
  step<f_round4>(b, c, d, a, x[13], 21, 0x4e0811a1);
  step<f_round4>(a, b, c, d, x[4], 6, 0xf7537e82);
  step<f_round4>(d, a, b, c, x[11], 10, 0xbd3af235);
  step<f_round4>(c, d, a, b, x[2], 15, 0x2ad7d2bb);
  step<f_round4>(b, c, d, a, x[9], 21, 0xeb86d391);

  ctx->state[0] += a;
  ctx->state[1] += b;
  ctx->state[2] += c;
  ctx->state[3] += d;
}

constexpr unsigned char kPadding[64] = {0x80};

}  // namespace

extern "C" {

void md5_starts(md5_context_t* ctx) {
  ctx->total[0] = 0;
  ctx->total[1] = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xEFCDAB89;
  ctx->state[2] = 0x98BADCFE;
  ctx->state[3] = 0x10325476;
}

void md5_update(md5_context_t* ctx, const unsigned char* input, int len) {
  if (len <= 0) return;
  size_t n = static_cast<size_t>(len);
  size_t left = ctx->total[0] & 0x3F;
  const size_t fill = 64 - left;
  // 64-bit byte count kept as two words: carry into the high word on wrap.
  ctx->total[0] += static_cast<uint32_t>(n);
  if (ctx->total[0] < static_cast<uint32_t>(n)) ctx->total[1]++;
  if (left > 0 && n >= fill) {
    std::memcpy(ctx->buffer + left, input, fill);
    md5_block(ctx, ctx->buffer);
    input += fill;
    n -= fill;
    left = 0;
  }
  while (n >= 64) {
    md5_block(ctx, input);
    input += 64;
    n -= 64;
  }
  if (n > 0) std::memcpy(ctx->buffer + left, input, n);
}

void md5_finish(md5_context_t* ctx, unsigned char out[16]) {
  // Length in bits, 64-bit little-endian, taken before the padding is added.
  const uint32_t high = (ctx->total[1] << 3) | (ctx->total[0] >> 29);
  const uint32_t low = ctx->total[0] << 3;
  unsigned char msglen[8];
  store_le32(low, msglen);
  store_le32(high, msglen + 4);
  const uint32_t last = ctx->total[0] & 0x3F;
  const uint32_t padn = last < 56 ? 56 - last : 120 - last;
  md5_update(ctx, kPadding, static_cast<int>(padn));
  md5_update(ctx, msglen, 8);
  for (int i = 0; i < 4; ++i) store_le32(ctx->state[i], out + 4 * i);
}

void md5(const unsigned char* input, int len, unsigned char out[16]) {
  md5_context_t ctx;
  md5_starts(&ctx);
  md5_update(&ctx, input, len);
  md5_finish(&ctx, out);
  sarnovi::crypto::secure_zero(&ctx, sizeof ctx);
}

int md5_file(const char* path, unsigned char out[16]) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 1;
  md5_context_t ctx;
  md5_starts(&ctx);
  unsigned char buf[1024];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) md5_update(&ctx, buf, static_cast<int>(n));
  md5_finish(&ctx, out);
  sarnovi::crypto::secure_zero(&ctx, sizeof ctx);
  sarnovi::crypto::secure_zero(buf, sizeof buf);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return failed ? 2 : 0;
}

void md5_hmac_starts(md5_context_t* ctx, const unsigned char* key, int keylen) {
  unsigned char sum[16];
  if (keylen > 64) {
    md5(key, keylen, sum);
    keylen = 16;
    key = sum;
  }
  std::memset(ctx->ipad, 0x36, 64);
  std::memset(ctx->opad, 0x5C, 64);
  for (int i = 0; i < keylen; ++i) {
    ctx->ipad[i] ^= key[i];
    ctx->opad[i] ^= key[i];
  }
  md5_starts(ctx);
  md5_update(ctx, ctx->ipad, 64);
  sarnovi::crypto::secure_zero(sum, sizeof sum);
}

void md5_hmac_update(md5_context_t* ctx, const unsigned char* input, int len) {
  md5_update(ctx, input, len);
}

void md5_hmac_finish(md5_context_t* ctx, unsigned char out[16]) {
  unsigned char inner[16];
  md5_finish(ctx, inner);
  md5_starts(ctx);
  md5_update(ctx, ctx->opad, 64);
  md5_update(ctx, inner, 16);
  md5_finish(ctx, out);
  sarnovi::crypto::secure_zero(inner, sizeof inner);
}

void md5_hmac_reset(md5_context_t* ctx) {
  md5_starts(ctx);
  md5_update(ctx, ctx->ipad, 64);
}

void md5_hmac(const unsigned char* key, int keylen, const unsigned char* input, int ilen,
              unsigned char out[16]) {
  md5_context_t ctx;
  md5_hmac_starts(&ctx, key, keylen);
  md5_hmac_update(&ctx, input, ilen);
  md5_hmac_finish(&ctx, out);
  sarnovi::crypto::secure_zero(&ctx, sizeof ctx);
}

}  // extern "C"
