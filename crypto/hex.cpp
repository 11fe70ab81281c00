// Hexadecimal transport text: upper case only, two characters per byte,
// high nibble first.
#include "crypto/crypto.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Characters outside '0'-'9' and 'A'-'F' (lower case too) count as 0; the
// encoder never writes them.
unsigned hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

void encode(const unsigned char* data, int len, char* out) {
  for (int i = 0; i < len; ++i) {
    out[2 * i] = kHexDigits[data[i] >> 4];
    out[2 * i + 1] = kHexDigits[data[i] & 0xF];
  }
}

void decode(const unsigned char* text, int len, char* out) {
  for (int i = 0; i < len; i += 2) {
    const unsigned hi = hex_value(text[i]);
    // An odd length leaves the last pair without its second character.
    const unsigned lo = i + 1 < len ? hex_value(text[i + 1]) : 0;
    out[i / 2] = static_cast<char>((hi << 4) | lo);
  }
}

}  // namespace

void bin_to_hex(const char* data, int len, char* out) {
  encode(reinterpret_cast<const unsigned char*>(data), len, out);
}

void bin_to_hex(const unsigned char* data, int len, char* out) { encode(data, len, out); }

char do_bin_to_hex(unsigned char v) { return kHexDigits[v & 0xF]; }

void hex_to_bin(const char* text, int len, char* out) {
  decode(reinterpret_cast<const unsigned char*>(text), len, out);
}

void hex_to_bin(const unsigned char* text, int len, char* out) { decode(text, len, out); }
