// Helpers for the PCM tests: array-new'ed byte buffers holding 16-bit samples.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace sarnovi::test {

// A buffer the way the chain wants it: array new, released by the holder.
inline unsigned char* make_buffer(const std::vector<int16_t>& s) {
  unsigned char* b = new unsigned char[s.size() * 2 + 1];
  if (!s.empty()) std::memcpy(b, s.data(), s.size() * 2);
  return b;
}

inline std::vector<int16_t> read_buffer(const unsigned char* b, size_t n) {
  std::vector<int16_t> s(n);
  if (n != 0) std::memcpy(s.data(), b, n * 2);
  return s;
}

// Owns the chain's buffer: whatever pointer it holds at the end is released.
struct Buffer {
  unsigned char* p;
  explicit Buffer(const std::vector<int16_t>& s) : p(make_buffer(s)) {}
  ~Buffer() { delete[] p; }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  std::vector<int16_t> samples(size_t n) const { return read_buffer(p, n); }
};

inline std::vector<int16_t> constant(size_t n, int16_t v) { return std::vector<int16_t>(n, v); }

}  // namespace sarnovi::test
