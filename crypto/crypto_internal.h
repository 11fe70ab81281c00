// Internals of crypto/: the cipher's constant tables and the signature's
// composition step. Not part of the library's interface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sarnovi::crypto {

// Clears n bytes in a way the optimiser cannot drop even though the memory
// is not read again (for contexts and digests that held message or key data).
inline void secure_zero(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}

}  // namespace sarnovi::crypto

namespace sarnovi::crypto {

// The four S-boxes with the P-box already applied, precomputed by
// tools/gen/gen_ice_sbox.py (crypto/ice_sbox.cpp). Read by round_func.
extern const uint32_t kSpBox[4][1024];

// Written only by init_sp_box(), read only by the tests that compare it with
// kSpBox.
extern uint32_t g_built_sp_box[4][1024];

}  // namespace sarnovi::crypto

namespace sarnovi::crypto {

// Size of the working string for a text of n bytes: salt, text, salt, zero.
size_t work_size(size_t n);

// Steps of gen_sig after out has been cleared: composes salt + text[0..n-1] +
// salt into work (work_size(n) bytes, caller-owned) and writes the 32 hex
// digits into out. A null work leaves out as it is (cleared).
void sign_into(const char* text, size_t n, char* out, char* work);

}  // namespace sarnovi::crypto
