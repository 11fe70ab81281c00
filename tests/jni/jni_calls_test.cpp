// The native methods against the fake JNIEnv with its call record: which JNI
// calls each method makes, in which order, on its main and failure paths. The
// fake itself stops the test on a null array or string handed to the JNI and
// on a release of what was not pinned.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "landmark/landmark.h"
#include "session/session.h"
#include "tests/support/fake_jni.h"
#include "tests/support/log_capture.h"
#include "tests/support/native_methods.h"
#include "tests/support/synth.h"

namespace {

// The fake JNIEnv with its call record on; the arrays and strings a test hands
// to the methods are named a, b, c (int[]) and s in the record.
class JniCalls : public sarnovi::test::LogCaptureTest {
 protected:
  // The record is switched on before a test makes its first native call, so the exact lists
  // compared later start empty.
  void SetUp() override {
    LogCaptureTest::SetUp();
    jni_.record_calls();
    set_is_log(1);
  }
  // Every test in this fixture gets the leak check here, so a test that only looks at part of the
  // call list still fails if an array or string stays pinned.
  void TearDown() override {
    EXPECT_TRUE(jni_.all_released()) << "an array or string was left pinned";
    LogCaptureTest::TearDown();
  }
  // Takes the calls recorded so far.
  std::vector<std::string> calls() { return jni_.take_calls(); }
  static std::vector<uint8_t> bytes_of(const std::vector<int16_t>& s) {
    std::vector<uint8_t> b(2 * s.size());
    std::memcpy(b.data(), s.data(), b.size());
    return b;
  }
  // Reading contents this way adds nothing to the call record: tests use it between a native
  // method and calls() and still expect the exact list.
  std::vector<uint8_t> out_bytes(jbyteArray a) const { return jni_.contents(a); }

  JNIEnv* env() { return jni_.env(); }
  // A, B, C and S each make a new object under a fixed name, so two arrays made by the same helper
  // look alike in the record. Making them adds no entry either.
  jbyteArray A(const std::vector<uint8_t>& v) { return jni_.bytes(v.data(), v.size(), "a"); }
  jbyteArray B(const std::vector<uint8_t>& v) { return jni_.bytes(v.data(), v.size(), "b"); }
  jintArray C(const std::vector<int32_t>& v) { return jni_.ints(v.data(), v.size(), "c"); }
  jstring S(const std::string& text) { return jni_.string(text, "s"); }

  sarnovi::test::FakeJni jni_;
};

using Calls = std::vector<std::string>;

TEST_F(JniCalls, SetConfigPinsReadsTheLengthAndReleases) {
  jlong h = SARNOVI_CALL(native_1sarnoviclient_1init)(env(), nullptr);
  ASSERT_NE(h, 0);
  // The length is read only after the pin, so a config of the wrong length leaves the same three
  // entries as an accepted one. init itself adds none, or the first comparison would fail.
  const Calls pattern = {"GetIntArrayElements(c)", "GetArrayLength(c)",
                         "ReleaseIntArrayElements(c,0)"};
  // The last value tells logging from storing: 0x1FF is logged whole as 511, while spare_flag
  // keeps only the low eight bits, 0xFF.
  SARNOVI_CALL(native_1sarnoviclient_1set_1config)
  (env(), nullptr, h, C({1, 2, 3, 4, 5, 6, 7, 0x1FF}));
  EXPECT_EQ(calls(), pattern);
  // 7 values: refused, settings unchanged
  SARNOVI_CALL(native_1sarnoviclient_1set_1config)(env(), nullptr, h, C({9, 9, 9, 9, 9, 9, 9}));
  EXPECT_EQ(calls(), pattern);
  SARNOVI_CALL(native_1sarnoviclient_1set_1config)(env(), nullptr, h, nullptr);
  EXPECT_EQ(calls(), Calls{});
  // A zero handle returns before any JNI call and, unlike a null config, without a log line: the
  // four calls leave three messages.
  SARNOVI_CALL(native_1sarnoviclient_1set_1config)(env(), nullptr, 0, C({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(calls(), Calls{});
  // The handle is the session's address, so the settings can be read directly, but only before the
  // finalizer below. Finding 1 and 7 instead of 9 shows that the refused array wrote nothing.
  const setting_t_& s = reinterpret_cast<SarnoviClientSession*>(h)->mSetting;
  EXPECT_EQ(s.freq_range, 1);
  EXPECT_EQ(s.sleep_us, 7);
  EXPECT_EQ(s.spare_flag, 0xFF);
  EXPECT_EQ(messages(),
            (std::vector<std::string>{"1:2:3:4:5:6:7:511\n", "inConfig == NULL || inConfigLen != 8",
                                      "inConfig == NULL || inConfigLen != 8"}));
  SARNOVI_CALL(native_1sarnoviclient_1finalizer)(env(), nullptr, h);
}

TEST_F(JniCalls, ResumeEncodeAndWavData) {
  jlong h = SARNOVI_CALL(native_1sarnoviclient_1init)(env(), nullptr);
  ASSERT_NE(h, 0);
  EXPECT_EQ(SARNOVI_CALL(native_1sarnoviclient_1resume)(env(), nullptr, h, nullptr, 100), -1);
  EXPECT_EQ(calls(), Calls{});
  // With no audio taken yet the result is null rather than an empty array.
  EXPECT_EQ(SARNOVI_CALL(native_1sarnoviclient_1get_1all_1wav_1data)(env(), nullptr, h), nullptr);
  EXPECT_EQ(calls(), Calls{});

  std::vector<uint8_t> pcm = bytes_of(sarnovi::synth::music_like(1.0, 8000, 1));
  pcm.push_back(7);  // odd byte count: the last byte is ignored
  const jint n = static_cast<jint>(pcm.size());
  jbyteArray a = A(pcm);
  // One second at 8000 Hz is 16000 bytes, 16001 with the odd one. Claiming 16002 exceeds the
  // array, which is noticed only once it is pinned, so this refusal still has to release it.
  EXPECT_EQ(SARNOVI_CALL(native_1sarnoviclient_1resume)(env(), nullptr, h, a, n + 1), -1);
  EXPECT_EQ(SARNOVI_CALL(native_1sarnoviclient_1resume)(env(), nullptr, h, a, n), 0);
  Calls c = calls();
  // Three entries for the refused call and three for the accepted one. Entries 1 and 4, between
  // pin and release, are not compared.
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0], "GetByteArrayElements(a)");
  EXPECT_EQ(c[2], "ReleaseByteArrayElements(a,0)");
  EXPECT_EQ(c[3], "GetByteArrayElements(a)");
  EXPECT_EQ(c[5], "ReleaseByteArrayElements(a,0)");

  jbyteArray wav = SARNOVI_CALL(native_1sarnoviclient_1get_1all_1wav_1data)(env(), nullptr, h);
  // 16000 bytes means that the refused resume added nothing to the take and that the accepted one
  // dropped the odd byte.
  EXPECT_EQ(calls(), (Calls{"NewByteArray(16000)", "SetByteArrayRegion(out,0,16000)"}));
  ASSERT_NE(wav, nullptr);
  EXPECT_EQ(out_bytes(wav), std::vector<uint8_t>(pcm.begin(), pcm.end() - 1));

  // Landmark query: a new array filled from the session's print.
  jbyteArray q = SARNOVI_CALL(native_1sarnoviclient_1encode)(env(), nullptr, h, 0, -5);
  ASSERT_NE(q, nullptr);
  const size_t len = out_bytes(q).size();
  EXPECT_GT(len, 0u);
  EXPECT_EQ(calls(), (Calls{"NewByteArray(" + std::to_string(len) + ")",
                            "SetByteArrayRegion(out,0," + std::to_string(len) + ")"}));
  // An unknown kind gives an empty array; a session refusal gives null and no array.
  jbyteArray e = SARNOVI_CALL(native_1sarnoviclient_1encode)(env(), nullptr, h, 2, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(out_bytes(e).empty());
  c = calls();
  ASSERT_FALSE(c.empty());
  // Only the first entry is fixed, so the test does not depend on whether a zero-length copy
  // follows.
  EXPECT_EQ(c[0], "NewByteArray(0)");
  EXPECT_EQ(SARNOVI_CALL(native_1sarnoviclient_1encode)(env(), nullptr, h, 1, 0), nullptr);
  EXPECT_EQ(calls(), Calls{});
  SARNOVI_CALL(native_1sarnoviclient_1finalizer)(env(), nullptr, h);
}

TEST_F(JniCalls, ResampleCopiesThenReleasesBeforeConverting) {
  jbyteArray a = A(bytes_of(sarnovi::synth::music_like(0.5, 8000, 2)));
  const jint n = static_cast<jint>(out_bytes(a).size());
  jbyteArray r = SARNOVI_CALL(native_1resample)(env(), nullptr, a, n, 8000, 1, JNI_TRUE);
  ASSERT_NE(r, nullptr);
  const std::string m = std::to_string(out_bytes(r).size());
  EXPECT_EQ(calls(),
            (Calls{"GetByteArrayElements(a)", "GetArrayLength(a)", "ReleaseByteArrayElements(a,0)",
                   "NewByteArray(" + m + ")", "SetByteArrayRegion(out,0," + m + ")"}));
  // Zero, negative and too long by one sample: each is refused only after the array's real length
  // has been read, so the pin and release still appear, but no result array does.
  for (jint bad : {0, -2, n + 2}) {
    EXPECT_EQ(SARNOVI_CALL(native_1resample)(env(), nullptr, a, bad, 8000, 1, JNI_TRUE), nullptr);
    EXPECT_EQ(calls(), (Calls{"GetByteArrayElements(a)", "GetArrayLength(a)",
                              "ReleaseByteArrayElements(a,0)"}))
        << bad;
  }
  EXPECT_EQ(SARNOVI_CALL(native_1resample)(env(), nullptr, nullptr, n, 8000, 1, JNI_TRUE), nullptr);
  EXPECT_EQ(calls(), Calls{});
}

TEST_F(JniCalls, GenSigGetsSignsReleasesThenMakesTheString) {
  ASSERT_NE(SARNOVI_CALL(native_1gen_1sig)(env(), nullptr, S("")), nullptr);
  EXPECT_EQ(calls(), (Calls{"GetStringUTFChars(s)", "ReleaseStringUTFChars(s)", "NewStringUTF()"}));
  jstring r = SARNOVI_CALL(native_1gen_1sig)(env(), nullptr, S("abc"));
  ASSERT_NE(r, nullptr);
  // 32 uppercase hex digits, that is 16 bytes written as text.
  EXPECT_EQ(jni_.text(r).size(), 32u);
  EXPECT_EQ(jni_.text(r).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(calls().size(), 3u);
  EXPECT_EQ(SARNOVI_CALL(native_1gen_1sig)(env(), nullptr, nullptr), nullptr);
  EXPECT_EQ(calls(), Calls{});
}

TEST_F(JniCalls, GenNiceMatrixReadsConfigInsideThePcmPin) {
  const std::vector<int16_t> pcm = sarnovi::synth::music_like(2.0, 8000, 3);
  jbyteArray a = A(bytes_of(pcm));
  const jint n = static_cast<jint>(2 * pcm.size());
  // The order is frequency range, time range, four band quotas and one more value, as the settings
  // filled in below show. Seven values are accepted here, whereas set_config insists on eight.
  jintArray config = C({20, 10, 2, 2, 2, 2, 0});
  jbyteArray r = SARNOVI_CALL(native_1gen_1nice_1matrix)(env(), nullptr, a, n, config);
  ASSERT_NE(r, nullptr);
  const std::string m = std::to_string(out_bytes(r).size());
  EXPECT_EQ(calls(), (Calls{"GetByteArrayElements(a)", "GetArrayLength(a)",
                            "GetIntArrayElements(c)", "GetArrayLength(c)",
                            "ReleaseIntArrayElements(c,0)", "ReleaseByteArrayElements(a,0)",
                            "NewByteArray(" + m + ")", "SetByteArrayRegion(out,0," + m + ")"}));
  // The same print as the C++ entry with those settings.
  setting_t_ s = default_setting;
  s.freq_range = 20;
  s.time_range = 10;
  for (int& q : s.band_quota) q = 2;
  std::vector<int16_t> copy = pcm;
  char* out = nullptr;
  // This entry counts samples while the native method above counts bytes, hence n is twice the
  // size. The buffer it returns through out belongs to the caller and is freed with delete[] after
  // the comparison.
  const int len = gen_nice_matrix(copy.data(), static_cast<int>(copy.size()), out, s);
  ASSERT_GT(len, 0);
  EXPECT_EQ(out_bytes(r), std::vector<uint8_t>(out, out + len));
  delete[] out;

  // Null config: defaults, no int[] calls. Null pcm: no call at all.
  ASSERT_NE(SARNOVI_CALL(native_1gen_1nice_1matrix)(env(), nullptr, a, n, nullptr), nullptr);
  Calls c = calls();
  // Without a config the three int[] entries drop out, leaving pin, length, release, new array and
  // copy.
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[2], "ReleaseByteArrayElements(a,0)");
  EXPECT_EQ(SARNOVI_CALL(native_1gen_1nice_1matrix)(env(), nullptr, nullptr, n, config), nullptr);
  EXPECT_EQ(calls(), Calls{});
  EXPECT_EQ(SARNOVI_CALL(native_1gen_1nice_1matrix)(env(), nullptr, a, 0, config), nullptr);
  // A zero length is refused before GetArrayLength, unlike in resample, which reads the length
  // first.
  EXPECT_EQ(calls(), (Calls{"GetByteArrayElements(a)", "ReleaseByteArrayElements(a,0)"}));
}

TEST_F(JniCalls, CipherPinsBothReleasesBothThenMakesTheResult) {
  const std::vector<uint8_t> plain = {'h', 'e', 'l', 'l', 'o'};
  jbyteArray a = A(plain);
  jbyteArray b = B({'k', 'e', 'y', '1', '2', '3', '4', '5'});
  jbyteArray enc = SARNOVI_CALL(native_1nice_1enc)(env(), nullptr, a, 5, b, 8);
  ASSERT_NE(enc, nullptr);
  // Five bytes fill one 8-byte block, and each byte becomes two hex digits: 16.
  EXPECT_EQ(out_bytes(enc).size(), 16u);  // one block as hex
  const Calls head = {"GetByteArrayElements(a)", "GetByteArrayElements(b)"};
  Calls c = calls();
  // Two pins, two entries that are not compared, then two releases and the two calls that make the
  // result.
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(Calls(c.begin(), c.begin() + 2), head);
  EXPECT_EQ(Calls(c.begin() + 4, c.end()),
            (Calls{"ReleaseByteArrayElements(a,0)", "ReleaseByteArrayElements(b,0)",
                   "NewByteArray(16)", "SetByteArrayRegion(out,0,16)"}));

  const std::vector<uint8_t> text = out_bytes(enc);
  jbyteArray dec = SARNOVI_CALL(native_1nice_1dec)(
      env(), nullptr, jni_.bytes(text.data(), text.size(), "t"), 16, b, 8);
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(out_bytes(dec), plain);
  EXPECT_TRUE(jni_.all_released());
  // Drops the decryption's entries so that the next list starts with the refused call.
  calls();
  // Refused lengths: both arrays released, no result array.
  EXPECT_EQ(SARNOVI_CALL(native_1nice_1enc)(env(), nullptr, a, 0, b, 8), nullptr);
  c = calls();
  EXPECT_EQ(Calls(c.begin(), c.begin() + 2), head);
  // On refusal a is released last, the reverse of the successful path. A forgotten b would be
  // caught in TearDown.
  EXPECT_EQ(c.back(), "ReleaseByteArrayElements(a,0)");
  // A null first array does not stop the second from being pinned, so it must still be released.
  EXPECT_EQ(SARNOVI_CALL(native_1nice_1enc)(env(), nullptr, nullptr, 5, b, 8), nullptr);
  EXPECT_EQ(calls(), (Calls{"GetByteArrayElements(b)", "ReleaseByteArrayElements(b,0)"}));
}

TEST_F(JniCalls, SplitFdMakesTheResultBeforeReleasing) {
  std::vector<uint8_t> print(24, 0);
  const int frames[3] = {10, 40, 60};
  // Each record has 8 bytes and its frame number goes into byte 2, so offsets 2, 10 and 18 get 10,
  // 40 and 60. One byte is enough because the frames stay below 256.
  for (int i = 0; i < 3; ++i) print[8 * i + 2] = static_cast<uint8_t>(frames[i]);
  jbyteArray a = A(print);
  jbyteArray r = SARNOVI_CALL(native_1split_1fd)(env(), nullptr, a, 1000);
  ASSERT_NE(r, nullptr);
  // The 16 bytes are two of the three 8-byte records. They are copied while the input is still
  // pinned, so here the release comes last.
  EXPECT_EQ(calls(), (Calls{"GetByteArrayElements(a)", "GetArrayLength(a)", "NewByteArray(16)",
                            "SetByteArrayRegion(out,0,16)", "ReleaseByteArrayElements(a,0)"}));
  EXPECT_EQ(SARNOVI_CALL(native_1split_1fd)(env(), nullptr, a, 150), nullptr);
  EXPECT_EQ(calls(), (Calls{"GetByteArrayElements(a)", "GetArrayLength(a)",
                            "ReleaseByteArrayElements(a,0)"}));
  EXPECT_EQ(SARNOVI_CALL(native_1split_1fd)(env(), nullptr, a, 0), nullptr);
  EXPECT_EQ(SARNOVI_CALL(native_1split_1fd)(env(), nullptr, nullptr, 1000), nullptr);
  // One empty list covers both calls above: a zero second argument and a null array are each
  // refused before the JNI is touched.
  EXPECT_EQ(calls(), Calls{});
}

}  // namespace
