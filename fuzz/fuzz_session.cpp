// Arbitrary sequences of session operations through the native methods and
// the fake JNIEnv: init and finalizer, resume with any array size and any
// byte count (the array's length + 1, odd counts, -1, INT_MAX included),
// stop, encode of both kinds (and others) with any seconds, set_type and
// set_config with any values and array lengths, the raw take, the log switch,
// and between them the one-shot methods (resample, print with configs of any
// length, encrypt, decrypt, sign) with byte counts around their arrays' lengths.
// Up to two sessions live at once; JNI allocations can be made to fail.
//
// Input: u16 pool length, the pool (16-bit PCM that every resume array is
// tiled from, so a short input still fills a 15-second take), then one
// operation per byte group.
#include <android/log.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "landmark/landmark_internal.h"
#include "tests/support/fake_jni.h"
#include "tests/support/native_methods.h"

namespace {

// With the log switch on, lines are formatted and handed here, then dropped.
void discard(const __android_logger_data*, const char*) {}

// n bytes tiled from the pool (zeros without a pool).
std::vector<uint8_t> tile(const uint8_t* pool, size_t pool_n, size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n && pool_n; ++i) b[i] = pool[i % pool_n];
  return b;
}

int32_t pick_int(sarnovi::fuzz::Input& in);

// A byte count for an array of n bytes: n, n + 1, n - 1, 0, -1, INT_MAX or n / 2.
jint pick_count(sarnovi::fuzz::Input& in, size_t n) {
  switch (in.u8() % 8) {
    case 0:
      return static_cast<jint>(n) + 1;
    case 1:
      return static_cast<jint>(n) - 1;
    case 2:
      return -1;
    case 3:
      return INT_MAX;
    case 4:
      return 0;
    case 5:
      return static_cast<jint>(n / 2);
    default:
      return static_cast<jint>(n);
  }
}

int32_t pick_int(sarnovi::fuzz::Input& in) {
  static const int32_t kEdge[] = {0, 1, 2, 3, -1, 5, 15, 16, 255, 256, -5, INT_MAX, INT_MIN};
  uint8_t s = in.u8();
  return s < sizeof kEdge / sizeof kEdge[0] ? kEdge[s] : in.i32();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The per-frame pause of the settings would only make the fuzzer wait.
  sarnovi::landmark::g_sleep_us = [](unsigned int) {};
  __android_log_set_logger(discard);
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  sarnovi::fuzz::Input in(data, size);
  size_t pool_n;
  const uint8_t* pool = in.take(in.u16(), &pool_n);
  sarnovi::test::FakeJni jni;
  JNIEnv* env = jni.env();
  jlong h[2] = {0, 0};

  for (int op = 0; op < 64 && in.left() > 0; ++op) {
    const uint8_t code = in.u8();
    jlong& slot = h[(code >> 4) & 1];
    const jlong handle = (code & 0x20) ? 0 : slot;
    if (code & 0x40) jni.fail_after(in.u8() % 4);
    switch (code & 0x0F) {
      case 0:
        if (slot == 0) slot = SARNOVI_CALL(native_1sarnoviclient_1init)(env, nullptr);
        break;
      case 1:
        SARNOVI_CALL(native_1sarnoviclient_1finalizer)(env, nullptr, handle);
        if (handle) slot = 0;
        break;
      case 2:
        SARNOVI_CALL(native_1sarnoviclient_1set_1type)(env, nullptr, handle, pick_int(in));
        break;
      case 3: {
        static const int kLens[] = {0, 1, 7, 8, 9, 8, 8, 8};
        uint8_t s = in.u8();
        std::vector<int32_t> v(kLens[s % 8]);
        for (auto& x : v) x = pick_int(in);
        jintArray a = (s & 0x80) ? nullptr : jni.ints(v.data(), v.size());
        SARNOVI_CALL(native_1sarnoviclient_1set_1config)(env, nullptr, handle, a);
        break;
      }
      case 4:
      case 5:
      case 6: {  // resume, the most common operation
        uint32_t len = in.u16() * static_cast<uint32_t>(1 + in.u8() % 8) % 240004;
        std::vector<uint8_t> bytes(len);
        for (uint32_t i = 0; i < len && pool_n; ++i) bytes[i] = pool[i % pool_n];
        jint count;
        switch (in.u8() % 8) {
          case 0:
            count = static_cast<jint>(len) + 1;
            break;
          case 1:
            count = static_cast<jint>(len) - 1;
            break;
          case 2:
            count = -1;
            break;
          case 3:
            count = INT_MAX;
            break;
          case 4:
            count = 0;
            break;
          default:
            count = static_cast<jint>(len);
            break;
        }
        jbyteArray a = (code & 0x80) ? nullptr : jni.bytes(bytes.data(), bytes.size());
        jint r = SARNOVI_CALL(native_1sarnoviclient_1resume)(env, nullptr, handle, a, count);
        if (r != 0 && r != -1) __builtin_trap();
        break;
      }
      case 7:
        SARNOVI_CALL(native_1sarnoviclient_1stop)(env, nullptr, handle);
        break;
      case 8:
      case 9: {
        jint kind = (code & 1) ? 1 : 0;
        if (code & 0x80) kind = pick_int(in);
        jint seconds = pick_int(in);
        jbyteArray r =
            SARNOVI_CALL(native_1sarnoviclient_1encode)(env, nullptr, handle, kind, seconds);
        if (r) {
          size_t n = jni.contents(r).size();
          if ((kind == 0 && n % 8 != 0) || (kind == 1 && n % 520 != 0)) __builtin_trap();
          if (kind != 0 && kind != 1 && n != 0) __builtin_trap();
        }
        break;
      }
      case 10: {
        jint n =
            SARNOVI_CALL(native_1sarnoviclient_1get_1all_1wav_1data_1len)(env, nullptr, handle);
        jbyteArray r =
            SARNOVI_CALL(native_1sarnoviclient_1get_1all_1wav_1data)(env, nullptr, handle);
        if (n < 0 || n > 240000 || n % 2 != 0) __builtin_trap();
        if (r && jni.contents(r).size() != static_cast<size_t>(n)) __builtin_trap();
        break;
      }
      case 11:
        SARNOVI_CALL(native_1sarnoviclient_1set_1log_1status)(env, nullptr, pick_int(in));
        break;
      case 12: {  // one-shot: resample
        std::vector<uint8_t> b = tile(pool, pool_n, in.u16());
        jint count = pick_count(in, b.size());
        jint rate = pick_int(in) == 0 ? 8000 : pick_int(in);
        jint ch = 1 + in.u8() % 3;
        jbyteArray a = (code & 0x80) ? nullptr : jni.bytes(b.data(), b.size());
        jbyteArray r = SARNOVI_CALL(native_1resample)(env, nullptr, a, count, rate, ch,
                                                      in.flag() ? JNI_TRUE : JNI_FALSE);
        if (r && jni.contents(r).size() % 2 != 0) __builtin_trap();
        break;
      }
      case 13: {  // one-shot: print, with a config of any length
        std::vector<uint8_t> b =
            tile(pool, pool_n, in.u16() * static_cast<uint32_t>(1 + in.u8() % 4));
        jint count = pick_count(in, b.size());
        static const int kLens[] = {0, 1, 7, 8, 9, 7, 7, 7};
        uint8_t s = in.u8();
        std::vector<int32_t> v(kLens[s % 8]);
        for (auto& x : v) x = pick_int(in);
        jintArray c = (s & 0x80) ? nullptr : jni.ints(v.data(), v.size());
        jbyteArray a = (code & 0x80) ? nullptr : jni.bytes(b.data(), b.size());
        jbyteArray r = SARNOVI_CALL(native_1gen_1nice_1matrix)(env, nullptr, a, count, c);
        if (r && jni.contents(r).size() % 8 != 0) __builtin_trap();
        break;
      }
      case 14: {  // one-shot: encrypt or decrypt, then sign
        std::vector<uint8_t> d = tile(pool, pool_n, in.u16() % 4096);
        const size_t o = pool_n ? in.u8() % pool_n : 0;  // the key starts o bytes in
        std::vector<uint8_t> k = tile(pool + o, pool_n - o, in.u8());
        jint dl = pick_count(in, d.size()), kl = pick_count(in, k.size());
        jbyteArray da = jni.bytes(d.data(), d.size()), ka = jni.bytes(k.data(), k.size());
        if (code & 0x80)
          SARNOVI_CALL(native_1nice_1dec)(env, nullptr, da, dl, ka, kl);
        else
          SARNOVI_CALL(native_1nice_1enc)(env, nullptr, da, dl, ka, kl);
        std::string text(d.begin(), d.end());
        jstring sig = SARNOVI_CALL(native_1gen_1sig)(env, nullptr, jni.string(text.c_str()));
        if (sig && jni.text(sig).size() != (text.c_str()[0] ? 32u : 0u)) __builtin_trap();
        break;
      }
      default:
        break;
    }
    jni.fail_after(-1);
    jni.check_balanced("a session method");
  }
  for (jlong& s : h)
    if (s) SARNOVI_CALL(native_1sarnoviclient_1finalizer)(env, nullptr, s);
  SARNOVI_CALL(native_1sarnoviclient_1set_1log_1status)(env, nullptr, 0);
  return 0;
}
