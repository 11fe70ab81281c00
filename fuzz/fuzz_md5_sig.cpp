// The MD5 family and gen_sig: md5_update fed in arbitrary pieces must equal
// the one-shot md5; incremental HMAC-MD5 (with reset) must equal md5_hmac for
// any key length; gen_sig of any text writes exactly 32 upper-case digits and
// a terminating zero, or nothing for an empty text.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sarnovi::fuzz::Input in(data, size);
  const uint8_t mode = in.u8();
  const uint8_t piece = in.u8();
  size_t key_len;
  const uint8_t* key_bytes = in.take((mode & 1) ? in.u8() : 0, &key_len);
  std::vector<unsigned char> key(key_bytes, key_bytes + key_len);
  size_t n;
  const uint8_t* body = in.rest(&n);
  std::vector<unsigned char> msg(body, body + n);
  const unsigned char* m = msg.empty() ? nullptr : msg.data();
  const int len = static_cast<int>(n);

  unsigned char a[16], b[16];
  if (mode & 2) {
    md5(m, len, a);
    md5_context_t ctx;
    md5_starts(&ctx);
    size_t step = piece ? piece : 1;
    for (size_t i = 0; i < n; i += step)
      md5_update(&ctx, m + i, static_cast<int>(i + step <= n ? step : n - i));
    md5_update(&ctx, m, -static_cast<int>(piece));  // ignored
    md5_finish(&ctx, b);
    if (std::memcmp(a, b, 16) != 0) __builtin_trap();
  }
  if (mode & 4) {
    const unsigned char* k = key.empty() ? nullptr : key.data();
    md5_hmac(k, static_cast<int>(key_len), m, len, a);
    md5_context_t ctx;
    md5_hmac_starts(&ctx, k, static_cast<int>(key_len));
    md5_hmac_update(&ctx, m, len / 2);
    md5_hmac_reset(&ctx);  // a new message under the same key
    md5_hmac_update(&ctx, m, len);
    md5_hmac_finish(&ctx, b);
    if (std::memcmp(a, b, 16) != 0) __builtin_trap();
  }
  if (mode & 8) {
    // The text is a C string of `len` bytes, as the native layer passes it.
    std::string text(reinterpret_cast<const char*>(body), n);
    text = text.c_str();
    char out[34];
    std::memset(out, 0x55, sizeof out);
    gen_sig(text.c_str(), static_cast<int>(text.size()), out);
    if (text.empty()) {
      if (out[0] != 0x55) __builtin_trap();
    } else {
      for (int i = 0; i < 32; ++i)
        if (!((out[i] >= '0' && out[i] <= '9') || (out[i] >= 'A' && out[i] <= 'F')))
          __builtin_trap();
      if (out[32] != 0 || out[33] != 0x55) __builtin_trap();
    }
  }
  return 0;
}
