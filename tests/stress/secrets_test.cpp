// No code path writes a key, the signature salt or a plaintext to the
// Android log or to standard output. With logging on, every native method
// runs (through the fake JNIEnv, without a JVM) on success and failure paths,
// with marked keys and plaintexts; the captured lines must hold none of them,
// neither as text nor as upper-case hex.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sig_salt.h"  // the configured salt, generated in the build tree
#include "tests/support/fake_jni.h"
#include "tests/support/log_capture.h"
#include "tests/support/native_methods.h"
#include "tests/support/synth.h"

namespace {

std::string hex(const std::string& s) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    h += kDigits[c >> 4];
    h += kDigits[c & 15];
  }
  return h;
}

class SecretsTest : public sarnovi::test::LogCaptureTest {};

TEST_F(SecretsTest, NativeMethodsNeverWriteKeysSaltOrPlaintext) {
  const std::string plain = "PLAINTEXT-marker-never-logged-7";
  const std::vector<std::string> keys = {"KEYmark5", "KEYmark-sixteen!", "KEY-short",
                                         std::string(70, 'K') + "-long-key-marker"};
  std::string salt(31, '\0');
  sarnovi::crypto::copy_sig_salt(&salt[0]);

  sarnovi::test::FakeJni jni;
  JNIEnv* env = jni.env();
  sarnovi::test::StdoutCapture out;
  SARNOVI_CALL(native_1sarnoviclient_1set_1log_1status)(env, nullptr, 1);

  for (const std::string& key : keys) {
    jbyteArray k = jni.bytes(key.data(), key.size());
    jbyteArray p = jni.bytes(plain.data(), plain.size());
    jbyteArray c = SARNOVI_CALL(native_1nice_1enc)(env, nullptr, p, static_cast<jint>(plain.size()),
                                                   k, static_cast<jint>(key.size()));
    ASSERT_NE(c, nullptr);
    std::vector<uint8_t> text = jni.contents(c);
    jbyteArray back = SARNOVI_CALL(native_1nice_1dec)(
        env, nullptr, c, static_cast<jint>(text.size()), k, static_cast<jint>(key.size()));
    ASSERT_NE(back, nullptr);
    // Failure paths: lengths beyond the arrays, zero lengths, a failed allocation.
    SARNOVI_CALL(native_1nice_1enc)
    (env, nullptr, p, static_cast<jint>(plain.size()) + 1, k, static_cast<jint>(key.size()));
    SARNOVI_CALL(native_1nice_1dec)(env, nullptr, c, 0, k, static_cast<jint>(key.size()));
    jni.fail_after(2);
    SARNOVI_CALL(native_1nice_1enc)
    (env, nullptr, p, static_cast<jint>(plain.size()), k, static_cast<jint>(key.size()));
    jni.fail_after(-1);
    SARNOVI_CALL(native_1sarnoviclient_1set_1log_1status)(env, nullptr, 1);
  }
  jstring sig = SARNOVI_CALL(native_1gen_1sig)(env, nullptr, jni.string("request=" + plain));
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(jni.text(sig).size(), 32u);
  SARNOVI_CALL(native_1gen_1sig)(env, nullptr, jni.string(""));

  // The other methods, so that every diagnostic site of the layer runs.
  std::vector<uint8_t> pcm =
      sarnovi::synth::to_le_bytes(sarnovi::synth::hummed_melody({{60, 62, 64}, {64, 62}}).pcm);
  jlong h = SARNOVI_CALL(native_1sarnoviclient_1init)(env, nullptr);
  ASSERT_NE(h, 0);
  SARNOVI_CALL(native_1sarnoviclient_1set_1type)(env, nullptr, h, 0);
  const int32_t cfg[8] = {40, 15, 6, 6, 6, 6, 0, 0};
  SARNOVI_CALL(native_1sarnoviclient_1set_1config)(env, nullptr, h, jni.ints(cfg, 8));
  SARNOVI_CALL(native_1sarnoviclient_1set_1config)(env, nullptr, h, jni.ints(cfg, 7));
  jbyteArray a = jni.bytes(pcm.data(), pcm.size());
  SARNOVI_CALL(native_1sarnoviclient_1resume)(env, nullptr, h, a, static_cast<jint>(pcm.size()));
  SARNOVI_CALL(native_1sarnoviclient_1resume)(env, nullptr, h, nullptr, 0);
  SARNOVI_CALL(native_1sarnoviclient_1stop)(env, nullptr, h);
  jbyteArray print = SARNOVI_CALL(native_1sarnoviclient_1encode)(env, nullptr, h, 0, 0);
  SARNOVI_CALL(native_1sarnoviclient_1encode)(env, nullptr, h, 1, 0);
  SARNOVI_CALL(native_1sarnoviclient_1encode)(env, nullptr, h, 2, 0);
  SARNOVI_CALL(native_1sarnoviclient_1get_1all_1wav_1data)(env, nullptr, h);
  SARNOVI_CALL(native_1sarnoviclient_1finalizer)(env, nullptr, h);
  for (jlong zero : {jlong{0}}) {
    SARNOVI_CALL(native_1sarnoviclient_1set_1type)(env, nullptr, zero, 1);
    SARNOVI_CALL(native_1sarnoviclient_1resume)(env, nullptr, zero, a, 2);
    SARNOVI_CALL(native_1sarnoviclient_1stop)(env, nullptr, zero);
    SARNOVI_CALL(native_1sarnoviclient_1encode)(env, nullptr, zero, 0, 0);
    SARNOVI_CALL(native_1sarnoviclient_1finalizer)(env, nullptr, zero);
  }
  SARNOVI_CALL(native_1resample)
  (env, nullptr, a, static_cast<jint>(pcm.size()), 16000, 1, JNI_TRUE);
  SARNOVI_CALL(native_1gen_1nice_1matrix)(env, nullptr, a, static_cast<jint>(pcm.size()), nullptr);
  SARNOVI_CALL(native_1gen_1nice_1matrix)(env, nullptr, a, 100, nullptr);  // too short
  if (print) SARNOVI_CALL(native_1split_1fd)(env, nullptr, print, 1000);
  SARNOVI_CALL(native_1sarnoviclient_1set_1log_1status)(env, nullptr, 0);
  jni.check_balanced("the native methods");

  std::string all = out.finish();
  for (const auto& m : messages()) all += "\n" + m;
  ASSERT_FALSE(messages().empty()) << "logging was on: some line must have been written";
  std::vector<std::string> secrets = {plain, hex(plain), salt, hex(salt)};
  for (const auto& k : keys) {
    secrets.push_back(k);
    secrets.push_back(hex(k));
  }
  for (const auto& s : secrets) {
    // Pieces of 8 bytes, so that a partly written secret is caught as well.
    for (size_t i = 0; i + 8 <= s.size(); i += 4)
      EXPECT_EQ(all.find(s.substr(i, 8)), std::string::npos) << "found a piece of a secret";
  }
}

}  // namespace
