// ICE block cipher (64-bit blocks, Feistel network with a keyed bit
// permutation and GF(2^8) S-boxes), with this system's key schedule of
// 8 rounds per 8-byte key block, and the ECB / zero-padding / hex payload
// form that the service expects.
#include <cstring>

#include "base/base.h"
#include "crypto/crypto.h"
#include "crypto/crypto_internal.h"

namespace {

// Output word for input bit i of the P-box.
constexpr uint32_t kPBox[32] = {
    0x00000001, 0x00000080, 0x00000400, 0x00002000, 0x00080000, 0x00200000, 0x01000000, 0x40000000,
    0x00000008, 0x00000020, 0x00000100, 0x00004000, 0x00010000, 0x00800000, 0x04000000, 0x20000000,
    0x00000004, 0x00000010, 0x00000200, 0x00008000, 0x00020000, 0x00400000, 0x08000000, 0x10000000,
    0x00000002, 0x00000040, 0x00000800, 0x00001000, 0x00040000, 0x00100000, 0x02000000, 0x80000000};

// Reduction polynomials and XOR values, [S-box][row].
constexpr unsigned kSMod[4][4] = {
    {333, 313, 505, 369}, {379, 375, 319, 391}, {361, 445, 451, 397}, {397, 425, 395, 505}};
constexpr unsigned kSXor[4][4] = {{0x83, 0x85, 0x9B, 0xCD},
                                  {0xCC, 0xA7, 0xAD, 0x41},
                                  {0x4B, 0x2E, 0xD4, 0x33},
                                  {0xEA, 0xCB, 0x2E, 0x04}};

// Key word rotations: entries 0-7 for a key block's first build, 8-15 for
// its second.
constexpr int kKeyRot[16] = {0, 1, 2, 3, 2, 1, 3, 0, 1, 3, 2, 0, 3, 1, 0, 2};

// The schedule never runs more than 64 rounds: only 8 key blocks count.
constexpr int kMaxKeyBytes = 64;

uint32_t load_be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void store_be32(uint32_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// Key words of one 8-byte key block: kb[3] holds bytes 0-1, kb[0] bytes 6-7.
void load_key_words(const unsigned char* k, unsigned kb[4]) {
  for (int j = 0; j < 4; ++j) kb[3 - j] = (unsigned{k[2 * j]} << 8) | unsigned{k[2 * j + 1]};
}

}  // namespace

namespace sarnovi::crypto {
uint32_t g_built_sp_box[4][1024];
}  // namespace sarnovi::crypto

unsigned gf_mult(unsigned a, unsigned b, unsigned m) {
  unsigned res = 0;
  while (b) {
    if (b & 1) res ^= a;
    a <<= 1;
    b >>= 1;
    if (a >= 256) a ^= m;
  }
  return res;
}

unsigned gf_exp7(unsigned b, unsigned m) {
  if (b == 0) return 0;
  unsigned x = gf_mult(b, b, m);  // b^2
  x = gf_mult(b, x, m);           // b^3
  x = gf_mult(x, x, m);           // b^6
  return gf_mult(b, x, m);        // b^7
}

unsigned perm32(unsigned x) {
  unsigned res = 0;
  for (int i = 0; x != 0; ++i, x >>= 1) {
    if (x & 1) res |= kPBox[i];
  }
  return res;
}

void init_sp_box() {
  for (unsigned i = 0; i < 1024; ++i) {
    const unsigned col = (i >> 1) & 0xFF;
    const unsigned row = (i & 1) | ((i & 0x200) >> 8);
    for (int b = 0; b < 4; ++b) {
      const unsigned e = gf_exp7(col ^ kSXor[b][row], kSMod[b][row]);
      sarnovi::crypto::g_built_sp_box[b][i] = perm32(e << (24 - 8 * b));
    }
  }
}

void schedule_build(unsigned* kb, int n, int rot, ice_session_t* s) {
  for (int i = 0; i < 8; ++i) {
    const int kr = kKeyRot[rot + i];
    uint32_t* sk = s->subkeys[n + i];
    sk[0] = sk[1] = sk[2] = 0;
    for (int j = 0; j < 15; ++j) {
      uint32_t* word = &sk[j % 3];
      for (int k = 0; k < 4; ++k) {
        unsigned* w = &kb[(kr + k) & 3];
        const unsigned bit = *w & 1;
        *word = (*word << 1) | bit;
        *w = (*w >> 1) | ((bit ^ 1) << 15);
      }
    }
  }
}

void set_key(const char* key, int keyLen, ice_session_t* s) {
  const auto* k = reinterpret_cast<const unsigned char*>(key);
  const int blocks = keyLen > kMaxKeyBytes ? kMaxKeyBytes / 8 : (keyLen >= 8 ? keyLen / 8 : 0);
  s->key_blocks = blocks;
  s->round_count = 8 * blocks;
  unsigned kb[4];
  if (s->round_count == 8) {  // Thin-ICE
    load_key_words(k, kb);
    schedule_build(kb, 0, 0, s);
    return;
  }
  // Both builds of every block write into one table of 8 * blocks subkeys,
  // in block order, so later builds overwrite earlier ones. The service
  // speaks this schedule; keep it.
  for (int i = 0; i < blocks; ++i) {
    load_key_words(k + 8 * i, kb);
    schedule_build(kb, 8 * i, 0, s);
    schedule_build(kb, s->round_count - 8 - 8 * i, 8, s);
  }
}

unsigned round_func(unsigned p, unsigned* subkey) {
  using sarnovi::crypto::kSpBox;
  const uint32_t tl = ((p >> 16) & 0x3FF) | (((p >> 14) | (p << 18)) & 0xFFC00);
  const uint32_t tr = (p & 0x3FF) | ((p << 2) & 0xFFC00);
  const uint32_t d = subkey[2] & (tl ^ tr);  // salt permutation
  const uint32_t al = tl ^ d ^ subkey[0];
  const uint32_t ar = tr ^ d ^ subkey[1];
  return kSpBox[0][al >> 10] | kSpBox[1][al & 0x3FF] | kSpBox[2][ar >> 10] | kSpBox[3][ar & 0x3FF];
}

void encrypt_one_block(char* in, char* out, ice_session_t* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  uint32_t l = load_be32(p);
  uint32_t r = load_be32(p + 4);
  for (int i = 0; i < s->round_count; i += 2) {
    l ^= round_func(r, s->subkeys[i]);
    r ^= round_func(l, s->subkeys[i + 1]);
  }
  auto* q = reinterpret_cast<unsigned char*>(out);
  store_be32(r, q);
  store_be32(l, q + 4);
}

void decrypt_one_block(char* in, char* out, ice_session_t* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  uint32_t l = load_be32(p);
  uint32_t r = load_be32(p + 4);
  for (int i = s->round_count - 1; i > 0; i -= 2) {
    l ^= round_func(r, s->subkeys[i]);
    r ^= round_func(l, s->subkeys[i - 1]);
  }
  auto* q = reinterpret_cast<unsigned char*>(out);
  store_be32(r, q);
  store_be32(l, q + 4);
}

namespace {

// Largest padded size whose text length, 2 * size, still fits an int.
constexpr int kMaxPaddedSize = (0x7FFFFFFF / 2) / 8 * 8;

}  // namespace

int encrypt(const char* src, int len, char* out, const char* key, int keyLen) {
  if (src == nullptr || out == nullptr || key == nullptr) return 0;
  ice_session_t s;
  set_key(key, keyLen, &s);
  SARNOVI_LOGD("set_key");
  if (len <= 0 || len > kMaxPaddedSize) return 0;
  const int size = len % 8 == 0 ? len : (len / 8 + 1) * 8;
  // ECB: each block on its own; the last one is zero-padded.
  for (int off = 0; off < size; off += 8) {
    char block[8] = {};
    std::memcpy(block, src + off, static_cast<size_t>(len - off < 8 ? len - off : 8));
    encrypt_one_block(block, block, &s);
    bin_to_hex(block, 8, out + 2 * off);
  }
  return 2 * size;
}

int decrypt(const char* text, int textLen, char* out, const char* key, int keyLen) {
  if (text == nullptr || out == nullptr || key == nullptr) return 0;
  const int n = textLen / 2;
  // Only whole 16-character blocks are ciphertext. Anything else would have
  // the decoder and the block loop run past the text or past out.
  if (textLen <= 0 || textLen % 16 != 0) {
    if (textLen >= 0) std::memset(out, 0, static_cast<size_t>(n) + 8);
    return 0;
  }
  ice_session_t s;
  set_key(key, keyLen, &s);
  for (int off = 0; off < n; off += 8) {
    char block[8];
    hex_to_bin(text + 2 * off, 16, block);
    decrypt_one_block(block, out + off, &s);
  }
  std::memset(out + n, 0, 8);
  // The zero padding ends at the first zero byte; out[n] is zero in any case.
  const void* zero = std::memchr(out, 0, static_cast<size_t>(n) + 1);
  return static_cast<int>(static_cast<const char*>(zero) - out);
}

int nice_encrypt(const char* src, int len, char* out, const char* key, int keyLen) {
  if (src == nullptr || out == nullptr || key == nullptr) return 0;
  return encrypt(src, len, out, key, keyLen);
}

int nice_decrypt(const char* text, int textLen, char* out, const char* key, int keyLen) {
  if (text == nullptr || out == nullptr || key == nullptr) return 0;
  return decrypt(text, textLen, out, key, keyLen);
}
