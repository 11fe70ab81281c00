// native_split_fd's record walk, through the fake JNIEnv: arbitrary print
// bytes (any length, any frame order) and limits. The result is null or the
// first 8k bytes of the print, k >= 1 whole records, every one of which
// starts within the limit.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "tests/support/fake_jni.h"
#include "tests/support/native_methods.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sarnovi::fuzz::Input in(data, size);
  const uint8_t mode = in.u8();
  int32_t limit;
  switch (mode % 4) {
    case 0:
      limit = in.i32();
      break;
    case 1:
      limit = static_cast<int32_t>(in.u16()) * 20;
      break;
    case 2:
      limit = mode & 0x80 ? INT32_MAX : INT32_MIN;
      break;
    default:
      limit = 1 + in.u8();
      break;
  }
  size_t n;
  const uint8_t* print = in.rest(&n);
  sarnovi::test::FakeJni jni;
  if (mode & 0x40) jni.fail_after(mode & 0x10 ? 0 : 1);
  jbyteArray arr = (mode & 0x20) ? nullptr : jni.bytes(print, n);
  jbyteArray out = SARNOVI_CALL(native_1split_1fd)(jni.env(), nullptr, arr, limit);
  jni.check_balanced("native_split_fd");
  if (out) {
    if (!arr || limit <= 0) __builtin_trap();
    auto r = jni.contents(out);
    if (r.empty() || r.size() % 8 != 0 || r.size() > n || std::memcmp(r.data(), print, r.size()))
      __builtin_trap();
    for (size_t i = 0; i < r.size(); i += 8)
      if ((r[i + 2] | (r[i + 3] << 8)) * 20 > limit) __builtin_trap();
    // The next record, if any, starts after the limit.
    if (r.size() + 8 <= n && (print[r.size() + 2] | (print[r.size() + 3] << 8)) * 20 <= limit)
      __builtin_trap();
  }
  return 0;
}
