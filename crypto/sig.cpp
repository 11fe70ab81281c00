// The request signature: MD5 of salt + text + salt as 32 upper-case hex
// digits. The salt comes from the build setting SARNOVI_SIG_SALT through a
// header generated in the build tree; this file is the only one that sees it.
#include <climits>
#include <cstring>
#include <new>

#include "crypto/crypto.h"
#include "crypto/crypto_internal.h"
#include "sig_salt.h"  // generated at configure time, build tree only

namespace sarnovi::crypto {
namespace {
constexpr size_t kSaltLen = kSigSaltLen;
static_assert(kSaltLen == 31, "the service expects a 31-character salt");
}  // namespace

size_t work_size(size_t n) { return kSaltLen + n + kSaltLen + 1; }

void sign_into(const char* text, size_t n, char* out, char* work) {
  if (work == nullptr) return;
  copy_sig_salt(work);
  std::memcpy(work + kSaltLen, text, n);
  copy_sig_salt(work + kSaltLen + n);
  work[kSaltLen + n + kSaltLen] = '\0';
  unsigned char digest[16];
  md5(reinterpret_cast<const unsigned char*>(work), static_cast<int>(kSaltLen + n + kSaltLen),
      digest);
  bin_to_hex(digest, 16, out);
  secure_zero(work, work_size(n));
  secure_zero(digest, sizeof digest);
}

}  // namespace sarnovi::crypto

void gen_sig(const char* text, int len, char* out) {
  if (text == nullptr || len == 0 || out == nullptr) return;
  std::memset(out, 0, 33);
  // The text counts up to its terminating zero. The working string is sized
  // from that length, not from len, so a len smaller than the text cannot
  // overrun it.
  const size_t n = std::strlen(text);
  if (n > static_cast<size_t>(INT_MAX) - 2 * 31) return;  // md5 takes an int length
  char* work = new (std::nothrow) char[sarnovi::crypto::work_size(n)];
  // Without a working string out stays empty: no signature rather than one
  // of the salt alone.
  sarnovi::crypto::sign_into(text, n, out, work);
  delete[] work;
}
