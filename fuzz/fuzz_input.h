// Reads typed values from a fuzzer's input bytes. Portable (no libFuzzer
// header), so the same harnesses also build with g++ as seed replays.
// Reads past the end give zeros; take() never returns more than is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sarnovi::fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}

  size_t left() const { return n_; }

  uint8_t u8() { return n_ ? (--n_, *p_++) : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
  int32_t i32() {
    uint32_t v = u32();
    int32_t r;
    std::memcpy(&r, &v, sizeof r);
    return r;
  }
  uint64_t u64() { return u32() | (static_cast<uint64_t>(u32()) << 32); }
  double f64() {
    uint64_t v = u64();
    double r;
    std::memcpy(&r, &v, sizeof r);
    return r;
  }
  float f32() {
    uint32_t v = u32();
    float r;
    std::memcpy(&r, &v, sizeof r);
    return r;
  }
  bool flag() { return (u8() & 1) != 0; }

  // A value in [lo, hi] from one to four bytes.
  uint32_t range(uint32_t lo, uint32_t hi) {
    uint32_t span = hi - lo;
    uint32_t v = span <= 0xFF ? u8() : span <= 0xFFFF ? u16() : u32();
    return span == 0xFFFFFFFFu ? v : lo + v % (span + 1);
  }

  // Up to `max` bytes from the current position.
  const uint8_t* take(size_t max, size_t* got) {
    size_t k = max < n_ ? max : n_;
    const uint8_t* r = p_;
    p_ += k;
    n_ -= k;
    *got = k;
    return r;
  }
  const uint8_t* rest(size_t* got) { return take(n_, got); }

 private:
  const uint8_t* p_;
  size_t n_;
};

}  // namespace sarnovi::fuzz
