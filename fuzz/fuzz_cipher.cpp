// decrypt / nice_decrypt / hex_to_bin with arbitrary text and keys, with the
// output sizes the native layer provides (2 x (length + 8) bytes), and the
// encrypt -> decrypt round trip on arbitrary plaintext and keys.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sarnovi::fuzz::Input in(data, size);
  const uint8_t mode = in.u8();
  size_t key_len;
  const uint8_t* key_bytes = in.take(in.u8(), &key_len);
  std::vector<char> key(key_bytes, key_bytes + key_len);
  key.push_back(0);  // a key buffer one past the length, never read
  size_t n;
  const uint8_t* body = in.rest(&n);
  std::vector<char> text(body, body + n);
  const int len = static_cast<int>(n);
  const int klen = static_cast<int>(key_len);
  const char* t = text.empty() ? "" : text.data();

  switch (mode % 3) {
    case 0: {  // decrypt of arbitrary text
      std::vector<char> out(2 * (n + 8));
      int r = (mode & 8) ? nice_decrypt(t, len, out.data(), key.data(), klen)
                         : decrypt(t, len, out.data(), key.data(), klen);
      if (r < 0 || static_cast<size_t>(r) > n / 2 + 8) __builtin_trap();
      break;
    }
    case 1: {  // hex decoding alone
      std::vector<char> out((n + 1) / 2 + 1);
      hex_to_bin(t, len, out.data());
      break;
    }
    default: {  // round trip
      std::vector<char> hex(2 * (n + 8) + 1);
      int h = nice_encrypt(t, len, hex.data(), key.data(), klen);
      const size_t padded = (n + 7) / 8 * 8;
      if (h != static_cast<int>(2 * padded)) __builtin_trap();
      for (int i = 0; i < h; ++i) {
        char c = hex[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) __builtin_trap();
      }
      std::vector<char> back(2 * (static_cast<size_t>(h) + 8));
      int p = nice_decrypt(hex.data(), h, back.data(), key.data(), klen);
      size_t plain = std::strlen(std::string(t, n).c_str());
      if (h > 0 && (static_cast<size_t>(p) != plain || std::memcmp(back.data(), t, plain) != 0))
        __builtin_trap();
      break;
    }
  }
  return 0;
}
