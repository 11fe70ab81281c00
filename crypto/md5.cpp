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

// floor(abs(sin(i + 1)) * 2^32), RFC 1321 section 3.4.
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Per-round shift amounts.
constexpr int kS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The compression function: four rounds of 16 steps over one 64-byte block,
// added into the chaining state.
void md5_block(md5_context_t* ctx, const unsigned char block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
  uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    switch (i >> 4) {
      case 0:
        f = (b & c) | (~b & d);
        g = i;
        break;
      case 1:
        f = (d & b) | (~d & c);
        g = (5 * i + 1) & 15;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) & 15;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) & 15;
        break;
    }
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kT[i] + x[g], kS[i >> 4][i & 3]);
    a = t;
  }
  ctx->state[0] += a;
  ctx->state[1] += b;
  ctx->state[2] += c;
  ctx->state[3] += d;
  sarnovi::secure_zero(x, sizeof x);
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
  sarnovi::secure_zero(&ctx, sizeof ctx);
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
  sarnovi::secure_zero(&ctx, sizeof ctx);
  sarnovi::secure_zero(buf, sizeof buf);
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
  sarnovi::secure_zero(sum, sizeof sum);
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
  sarnovi::secure_zero(inner, sizeof inner);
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
  sarnovi::secure_zero(&ctx, sizeof ctx);
}

}  // extern "C"
