// Test helpers: hex strings of vectors to bytes and back (lower case, as the
// published vectors are written).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sarnovi::test {

inline std::vector<unsigned char> from_hex(const std::string& h) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoul(h.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string to_hex(const unsigned char* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

inline std::string as_string(const std::vector<unsigned char>& v) {
  return std::string(v.begin(), v.end());
}

// Key bytes 00, 01, ..., n-1.
inline std::string counting_key(int n) {
  std::string k;
  for (int i = 0; i < n; ++i) k.push_back(static_cast<char>(i));
  return k;
}

}  // namespace sarnovi::test
