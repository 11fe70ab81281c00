// Payload protection and request signing: the ICE block cipher with
// upper-case hexadecimal transport, MD5 (RFC 1321), HMAC-MD5 (RFC 2104) and
// the request signature gen_sig.
//
// NOT GENERAL-PURPOSE ENCRYPTION. The payload cipher is kept exactly as the
// recognition service speaks it, and that wire form has known weaknesses:
//   - ECB: every 8-byte block is encrypted on its own, so equal plaintext
//     blocks give equal ciphertext blocks and blocks can be reordered;
//   - zero padding to a multiple of 8 bytes, removed on decryption by cutting
//     at the first zero byte (a plaintext with a zero byte comes back cut);
//   - no integrity check, no IV, no nonce;
//   - a key schedule in which later builds overwrite earlier ones: the round
//     count is 8 per 8-byte key block, so with two or more blocks only the
//     second half of the blocks shapes the subkeys (the first 8 bytes of a
//     16-byte key do not change the result); keys under 8 bytes give zero
//     rounds (each block's halves are only exchanged), and only the first 64
//     key bytes count.
// Do not use it for anything but talking to that service.
//
// Every routine keeps its state on the caller's stack or in caller-owned
// memory and reads only constant tables, so all of them may run on any
// number of threads at once (init_sp_box excepted, see there). No routine
// logs a key, a salt or a plaintext.
#pragma once

#include <cstdint>

#include "base/base.h"

static_assert(sizeof(unsigned) == 4, "the cipher works on 32-bit unsigned words");

// ---------------------------------------------------------------------------
// ICE cipher

// Key schedule of one operation. Lives on the caller's stack; no pointers.
struct ice_session_t {
  int32_t round_count;      // rounds to run: 0 to 64, a multiple of 8
  int32_t key_blocks;       // 8-byte key blocks used: 0 to 8
  uint32_t subkeys[64][3];  // entries 0 .. round_count - 1 are valid
};

// Product of a and b in GF(2^8) reduced by the polynomial m (bit 8 set).
SARNOVI_API unsigned gf_mult(unsigned a, unsigned b, unsigned m);
// b to the seventh power in GF(2^8) mod m; 0 for b = 0.
SARNOVI_API unsigned gf_exp7(unsigned b, unsigned m);
// ICE P-box: ORs together the P-box words of the set bits of x.
SARNOVI_API unsigned perm32(unsigned x);
// Recomputes the S-boxes by their defining rule into a separate writable
// table that only the tests read. The cipher never calls it: it uses the
// precomputed constant table. Writes that shared table, so do not call it
// from two threads at once.
SARNOVI_API void init_sp_box();
// Builds subkeys n .. n+7 of s from the four 16-bit key words kb[0..3] (held
// in 32-bit words, rotated in place) with rotation entries rot .. rot+7.
SARNOVI_API void schedule_build(unsigned* kb, int n, int rot, ice_session_t* s);
// Fills s from key[0 .. keyLen-1]: 8 rounds per whole 8-byte block, at most
// the first 64 bytes. Reads at most min(keyLen, 64) bytes.
SARNOVI_API void set_key(const char* key, int keyLen, ice_session_t* s);
// The ICE round function F of the 32-bit half p under one 3-word subkey.
SARNOVI_API unsigned round_func(unsigned p, unsigned* subkey);
// One 8-byte block, in[0..7] to out[0..7]; in and out may be the same block.
SARNOVI_API void encrypt_one_block(char* in, char* out, ice_session_t* s);
SARNOVI_API void decrypt_one_block(char* in, char* out, ice_session_t* s);

// Hexadecimal transport: "0123456789ABCDEF", two characters per byte, high
// nibble first. bin_to_hex writes exactly 2 * len characters into out (the
// caller's buffer) and no terminator; nothing for len <= 0.
SARNOVI_API void bin_to_hex(const char* data, int len, char* out);
SARNOVI_API void bin_to_hex(const unsigned char* data, int len, char* out);
// The alphabet character of v (0 to 15; only the low 4 bits are used).
SARNOVI_API char do_bin_to_hex(unsigned char v);
// Decodes text[0 .. len-1] into ceil(len / 2) bytes of out. Only '0'-'9' and
// 'A'-'F' have a value; any other character, lower case included, counts as
// 0. With an odd len the last byte's low nibble is 0: text[len] is not read.
SARNOVI_API void hex_to_bin(const char* text, int len, char* out);
SARNOVI_API void hex_to_bin(const unsigned char* text, int len, char* out);

// Encrypts src[0 .. len-1], zero-padded to size = len rounded up to a
// multiple of 8 (an aligned len gets no extra block), block by block, and
// writes the ciphertext as 2 * size hex characters into out, without a
// terminator. out is the caller's and must hold 2 * size bytes (2 * (len + 8)
// always suffices). Returns 2 * size; 0 with nothing written for a null
// pointer, len <= 0, or a len whose text length would not fit an int.
// With logging on it writes the line "set_key" (never the key).
SARNOVI_API int encrypt(const char* src, int len, char* out, const char* key, int keyLen);
// Decodes and decrypts the hex text text[0 .. textLen-1] into out and returns
// the plaintext length: the bytes up to the first zero byte, which the zero
// padding guarantees. out is the caller's and must hold textLen / 2 + 8
// bytes; they are all written (decrypted blocks, then zeros). textLen must be
// a positive multiple of 16; otherwise the result is 0 and out[0 ..
// textLen/2 + 7] is cleared (nothing at all is written for a negative
// textLen). A null pointer gives 0 with nothing written.
SARNOVI_API int decrypt(const char* text, int textLen, char* out, const char* key, int keyLen);
// encrypt / decrypt behind a null check of text, out and key (0 if any is
// null). These are what the Java native methods call.
SARNOVI_API int nice_encrypt(const char* src, int len, char* out, const char* key, int keyLen);
SARNOVI_API int nice_decrypt(const char* text, int textLen, char* out, const char* key, int keyLen);

// ---------------------------------------------------------------------------
// MD5 and HMAC-MD5, exported under plain C names.

extern "C" {

// Running state of one MD5 or HMAC-MD5 computation. Owned by the caller
// (usually on the stack); holds no pointers, so it may be copied.
struct md5_context_t {
  uint32_t total[2];         // bytes hashed so far, 64-bit, low word first
  uint32_t state[4];         // chaining values A, B, C, D
  unsigned char buffer[64];  // partial block not yet compressed
  unsigned char ipad[64];    // HMAC inner pad: key XOR 0x36
  unsigned char opad[64];    // HMAC outer pad: key XOR 0x5C
};

SARNOVI_API void md5_starts(md5_context_t* ctx);
// Adds input[0 .. len-1]; does nothing for len <= 0.
SARNOVI_API void md5_update(md5_context_t* ctx, const unsigned char* input, int len);
// Writes the 16-byte digest. The context is not cleared.
SARNOVI_API void md5_finish(md5_context_t* ctx, unsigned char out[16]);
// One-shot digest; its local context is wiped afterwards.
SARNOVI_API void md5(const unsigned char* input, int len, unsigned char out[16]);
// Digest of a file's contents. 0: done; 1: cannot be opened (out untouched);
// 2: a read failed (out holds the digest of the bytes read before it).
SARNOVI_API int md5_file(const char* path, unsigned char out[16]);

// Incremental HMAC-MD5. A key longer than 64 bytes is replaced by its MD5
// digest; keylen <= 0 means the empty key.
SARNOVI_API void md5_hmac_starts(md5_context_t* ctx, const unsigned char* key, int keylen);
SARNOVI_API void md5_hmac_update(md5_context_t* ctx, const unsigned char* input, int len);
SARNOVI_API void md5_hmac_finish(md5_context_t* ctx, unsigned char out[16]);
// Starts a new message under the key given to md5_hmac_starts.
SARNOVI_API void md5_hmac_reset(md5_context_t* ctx);
// One-shot HMAC-MD5; its local context is wiped afterwards.
SARNOVI_API void md5_hmac(const unsigned char* key, int keylen, const unsigned char* input,
                          int ilen, unsigned char out[16]);

}  // extern "C"

// ---------------------------------------------------------------------------
// Request signature

// Writes into out[0..32] the MD5 digest of salt + text + salt as 32 upper-case
// hex digits and a terminating zero. The salt is the build setting
// SARNOVI_SIG_SALT, shared with the service; it appears nowhere but inside
// this digest. The text enters up to its terminating zero; len is its length
// in bytes. out is the caller's 33-byte buffer.
// null text, null out or len 0: out is left untouched. If the working memory
// cannot be obtained, out is left empty (33 zero bytes). Exported under its
// plain C name, like the MD5 family.
extern "C" SARNOVI_API void gen_sig(const char* text, int len, char* out);
