// The native methods against a recording JNIEnv: which JNI calls each method
// makes, in which order, on its main and failure paths, and that it never
// hands a null array or string to the JNI nor releases what it did not pin.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "landmark/landmark.h"
#include "session/session.h"
#include "tests/support/log_capture.h"
#include "tests/support/synth.h"

#define JNI_FN(name) Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_##name

extern "C" {
jlong JNI_FN(native_1sarnoviclient_1init)(JNIEnv*, jclass);
void JNI_FN(native_1sarnoviclient_1finalizer)(JNIEnv*, jclass, jlong);
void JNI_FN(native_1sarnoviclient_1set_1config)(JNIEnv*, jclass, jlong, jintArray);
jint JNI_FN(native_1sarnoviclient_1resume)(JNIEnv*, jclass, jlong, jbyteArray, jint);
jbyteArray JNI_FN(native_1sarnoviclient_1encode)(JNIEnv*, jclass, jlong, jint, jint);
jbyteArray JNI_FN(native_1sarnoviclient_1get_1all_1wav_1data)(JNIEnv*, jclass, jlong);
jbyteArray JNI_FN(native_1resample)(JNIEnv*, jclass, jbyteArray, jint, jint, jint, jboolean);
jstring JNI_FN(native_1gen_1sig)(JNIEnv*, jclass, jstring);
jbyteArray JNI_FN(native_1gen_1nice_1matrix)(JNIEnv*, jclass, jbyteArray, jint, jintArray);
jbyteArray JNI_FN(native_1nice_1enc)(JNIEnv*, jclass, jbyteArray, jint, jbyteArray, jint);
jbyteArray JNI_FN(native_1nice_1dec)(JNIEnv*, jclass, jbyteArray, jint, jbyteArray, jint);
jbyteArray JNI_FN(native_1split_1fd)(JNIEnv*, jclass, jbyteArray, jint);
}

namespace {

// A Java array or string of the fake VM.
struct Obj {
  std::string name;
  std::vector<jbyte> bytes;
  std::vector<jint> ints;
  std::string text;
  int pins = 0;
};

struct Vm {
  std::vector<std::string> calls;
  std::vector<Obj*> made;  // arrays and strings created by the methods
  ~Vm() {
    for (Obj* o : made) delete o;
  }
};
Vm* g_vm = nullptr;

Obj* obj(void* p) { return static_cast<Obj*>(p); }
std::string nm(void* p) { return p == nullptr ? std::string("NULL") : obj(p)->name; }
void rec(const std::string& s) { g_vm->calls.push_back(s); }

jbyte* JNICALL get_bytes(JNIEnv*, jbyteArray a, jboolean* is_copy) {
  rec("GetByteArrayElements(" + nm(a) + (is_copy ? ",flag)" : ")"));
  if (a == nullptr) return nullptr;
  ++obj(a)->pins;
  // A pinned empty array still yields a usable pointer.
  return obj(a)->bytes.empty() ? reinterpret_cast<jbyte*>(&obj(a)->pins) : obj(a)->bytes.data();
}
void JNICALL release_bytes(JNIEnv*, jbyteArray a, jbyte*, jint mode) {
  rec("ReleaseByteArrayElements(" + nm(a) + "," + std::to_string(mode) + ")");
  if (a != nullptr) --obj(a)->pins;
}
jint* JNICALL get_ints(JNIEnv*, jintArray a, jboolean* is_copy) {
  rec("GetIntArrayElements(" + nm(a) + (is_copy ? ",flag)" : ")"));
  if (a == nullptr) return nullptr;
  ++obj(a)->pins;
  return obj(a)->ints.empty() ? reinterpret_cast<jint*>(&obj(a)->pins) : obj(a)->ints.data();
}
void JNICALL release_ints(JNIEnv*, jintArray a, jint*, jint mode) {
  rec("ReleaseIntArrayElements(" + nm(a) + "," + std::to_string(mode) + ")");
  if (a != nullptr) --obj(a)->pins;
}
jsize JNICALL array_length(JNIEnv*, jarray a) {
  rec("GetArrayLength(" + nm(a) + ")");
  if (a == nullptr) return 0;
  return static_cast<jsize>(obj(a)->bytes.size() + obj(a)->ints.size());
}
jbyteArray JNICALL new_bytes(JNIEnv*, jsize n) {
  rec("NewByteArray(" + std::to_string(n) + ")");
  Obj* o = new Obj{"out", std::vector<jbyte>(static_cast<size_t>(n)), {}, "", 0};
  g_vm->made.push_back(o);
  return reinterpret_cast<jbyteArray>(o);
}
void JNICALL set_region(JNIEnv*, jbyteArray a, jsize start, jsize len, const jbyte* buf) {
  rec("SetByteArrayRegion(" + nm(a) + "," + std::to_string(start) + "," + std::to_string(len) +
      ")");
  if (a != nullptr && len > 0) std::memcpy(obj(a)->bytes.data() + start, buf, len);
}
const char* JNICALL get_utf(JNIEnv*, jstring s, jboolean*) {
  rec("GetStringUTFChars(" + nm(s) + ")");
  if (s == nullptr) return nullptr;
  ++obj(s)->pins;
  return obj(s)->text.c_str();
}
void JNICALL release_utf(JNIEnv*, jstring s, const char*) {
  rec("ReleaseStringUTFChars(" + nm(s) + ")");
  if (s != nullptr) --obj(s)->pins;
}
jstring JNICALL new_utf(JNIEnv*, const char* text) {
  rec("NewStringUTF(" + std::string(text ? text : "NULL") + ")");
  Obj* o = new Obj{"str", {}, {}, text ? text : "", 0};
  g_vm->made.push_back(o);
  return reinterpret_cast<jstring>(o);
}
jboolean JNICALL exception_check(JNIEnv*) { return JNI_FALSE; }
void JNICALL exception_clear(JNIEnv*) { rec("ExceptionClear"); }

class JniCalls : public sarnovi_test::LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    g_vm = &vm_;
    table_ = {};
    table_.GetByteArrayElements = get_bytes;
    table_.ReleaseByteArrayElements = release_bytes;
    table_.GetIntArrayElements = get_ints;
    table_.ReleaseIntArrayElements = release_ints;
    table_.GetArrayLength = array_length;
    table_.NewByteArray = new_bytes;
    table_.SetByteArrayRegion = set_region;
    table_.GetStringUTFChars = get_utf;
    table_.ReleaseStringUTFChars = release_utf;
    table_.NewStringUTF = new_utf;
    table_.ExceptionCheck = exception_check;
    table_.ExceptionClear = exception_clear;
    env_.functions = &table_;
    set_is_log(1);
  }
  void TearDown() override {
    for (Obj* o : {&a_, &b_, &c_, &s_}) EXPECT_EQ(o->pins, 0) << o->name << " left pinned";
    g_vm = nullptr;
    LogCaptureTest::TearDown();
  }
  // Takes the calls recorded so far.
  std::vector<std::string> calls() {
    std::vector<std::string> c;
    c.swap(vm_.calls);
    return c;
  }
  static std::vector<jbyte> bytes_of(const std::vector<int16_t>& s) {
    std::vector<jbyte> b(2 * s.size());
    std::memcpy(b.data(), s.data(), b.size());
    return b;
  }
  static std::vector<jbyte> out_bytes(jbyteArray a) { return obj(a)->bytes; }

  JNIEnv* env() { return &env_; }
  jbyteArray A() { return reinterpret_cast<jbyteArray>(&a_); }
  jbyteArray B() { return reinterpret_cast<jbyteArray>(&b_); }
  jintArray C() { return reinterpret_cast<jintArray>(&c_); }
  jstring S() { return reinterpret_cast<jstring>(&s_); }

  Vm vm_;
  JNINativeInterface_ table_;
  JNIEnv env_;
  Obj a_{"a", {}, {}, "", 0}, b_{"b", {}, {}, "", 0}, c_{"c", {}, {}, "", 0},
      s_{"s", {}, {}, "", 0};
};

using Calls = std::vector<std::string>;

TEST_F(JniCalls, SetConfigPinsReadsTheLengthAndReleases) {
  jlong h = JNI_FN(native_1sarnoviclient_1init)(env(), nullptr);
  ASSERT_NE(h, 0);
  const Calls pattern = {"GetIntArrayElements(c)", "GetArrayLength(c)",
                         "ReleaseIntArrayElements(c,0)"};
  c_.ints = {1, 2, 3, 4, 5, 6, 7, 0x1FF};
  JNI_FN(native_1sarnoviclient_1set_1config)(env(), nullptr, h, C());
  EXPECT_EQ(calls(), pattern);
  c_.ints = {9, 9, 9, 9, 9, 9, 9};  // 7 values: refused, settings unchanged
  JNI_FN(native_1sarnoviclient_1set_1config)(env(), nullptr, h, C());
  EXPECT_EQ(calls(), pattern);
  JNI_FN(native_1sarnoviclient_1set_1config)(env(), nullptr, h, nullptr);
  EXPECT_EQ(calls(), Calls{});
  JNI_FN(native_1sarnoviclient_1set_1config)(env(), nullptr, 0, C());
  EXPECT_EQ(calls(), Calls{});
  const setting_t_& s = reinterpret_cast<SarnoviClientSession*>(h)->mSetting;
  EXPECT_EQ(s.freq_range, 1);
  EXPECT_EQ(s.sleep_us, 7);
  EXPECT_EQ(s.spare_flag, 0xFF);
  EXPECT_EQ(messages(),
            (std::vector<std::string>{"1:2:3:4:5:6:7:511\n", "inConfig == NULL || inConfigLen != 8",
                                      "inConfig == NULL || inConfigLen != 8"}));
  JNI_FN(native_1sarnoviclient_1finalizer)(env(), nullptr, h);
}

TEST_F(JniCalls, ResumeEncodeAndWavData) {
  jlong h = JNI_FN(native_1sarnoviclient_1init)(env(), nullptr);
  ASSERT_NE(h, 0);
  EXPECT_EQ(JNI_FN(native_1sarnoviclient_1resume)(env(), nullptr, h, nullptr, 100), -1);
  EXPECT_EQ(calls(), Calls{});
  EXPECT_EQ(JNI_FN(native_1sarnoviclient_1get_1all_1wav_1data)(env(), nullptr, h), nullptr);
  EXPECT_EQ(calls(), Calls{});

  a_.bytes = bytes_of(sarnovi_synth::music_like(1.0, 8000, 1));
  a_.bytes.push_back(7);  // odd byte count: the last byte is ignored
  const jint n = static_cast<jint>(a_.bytes.size());
  EXPECT_EQ(JNI_FN(native_1sarnoviclient_1resume)(env(), nullptr, h, A(), n + 1), -1);
  EXPECT_EQ(JNI_FN(native_1sarnoviclient_1resume)(env(), nullptr, h, A(), n), 0);
  Calls c = calls();
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0], "GetByteArrayElements(a)");
  EXPECT_EQ(c[2], "ReleaseByteArrayElements(a,0)");
  EXPECT_EQ(c[3], "GetByteArrayElements(a)");
  EXPECT_EQ(c[5], "ReleaseByteArrayElements(a,0)");

  jbyteArray wav = JNI_FN(native_1sarnoviclient_1get_1all_1wav_1data)(env(), nullptr, h);
  EXPECT_EQ(calls(), (Calls{"NewByteArray(16000)", "SetByteArrayRegion(out,0,16000)"}));
  ASSERT_NE(wav, nullptr);
  EXPECT_EQ(out_bytes(wav), std::vector<jbyte>(a_.bytes.begin(), a_.bytes.end() - 1));

  // Landmark query: a new array filled from the session's print.
  jbyteArray q = JNI_FN(native_1sarnoviclient_1encode)(env(), nullptr, h, 0, -5);
  ASSERT_NE(q, nullptr);
  const size_t len = out_bytes(q).size();
  EXPECT_GT(len, 0u);
  EXPECT_EQ(calls(), (Calls{"NewByteArray(" + std::to_string(len) + ")",
                            "SetByteArrayRegion(out,0," + std::to_string(len) + ")"}));
  // An unknown kind gives an empty array; a session refusal gives null and no array.
  jbyteArray e = JNI_FN(native_1sarnoviclient_1encode)(env(), nullptr, h, 2, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(out_bytes(e).empty());
  c = calls();
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c[0], "NewByteArray(0)");
  EXPECT_EQ(JNI_FN(native_1sarnoviclient_1encode)(env(), nullptr, h, 1, 0), nullptr);
  EXPECT_EQ(calls(), Calls{});
  JNI_FN(native_1sarnoviclient_1finalizer)(env(), nullptr, h);
}

TEST_F(JniCalls, ResampleCopiesThenReleasesBeforeConverting) {
  a_.bytes = bytes_of(sarnovi_synth::music_like(0.5, 8000, 2));
  const jint n = static_cast<jint>(a_.bytes.size());
  jbyteArray r = JNI_FN(native_1resample)(env(), nullptr, A(), n, 8000, 1, JNI_TRUE);
  ASSERT_NE(r, nullptr);
  const std::string m = std::to_string(out_bytes(r).size());
  EXPECT_EQ(calls(),
            (Calls{"GetByteArrayElements(a)", "GetArrayLength(a)", "ReleaseByteArrayElements(a,0)",
                   "NewByteArray(" + m + ")", "SetByteArrayRegion(out,0," + m + ")"}));
  for (jint bad : {0, -2, n + 2}) {
    EXPECT_EQ(JNI_FN(native_1resample)(env(), nullptr, A(), bad, 8000, 1, JNI_TRUE), nullptr);
    EXPECT_EQ(calls(), (Calls{"GetByteArrayElements(a)", "GetArrayLength(a)",
                              "ReleaseByteArrayElements(a,0)"}))
        << bad;
  }
  EXPECT_EQ(JNI_FN(native_1resample)(env(), nullptr, nullptr, n, 8000, 1, JNI_TRUE), nullptr);
  EXPECT_EQ(calls(), Calls{});
}

TEST_F(JniCalls, GenSigGetsSignsReleasesThenMakesTheString) {
  s_.text = "";
  ASSERT_NE(JNI_FN(native_1gen_1sig)(env(), nullptr, S()), nullptr);
  EXPECT_EQ(calls(), (Calls{"GetStringUTFChars(s)", "ReleaseStringUTFChars(s)", "NewStringUTF()"}));
  s_.text = "abc";
  jstring r = JNI_FN(native_1gen_1sig)(env(), nullptr, S());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(obj(r)->text.size(), 32u);
  EXPECT_EQ(obj(r)->text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(calls().size(), 3u);
  EXPECT_EQ(JNI_FN(native_1gen_1sig)(env(), nullptr, nullptr), nullptr);
  EXPECT_EQ(calls(), Calls{});
}

TEST_F(JniCalls, GenNiceMatrixReadsConfigInsideThePcmPin) {
  const std::vector<int16_t> pcm = sarnovi_synth::music_like(2.0, 8000, 3);
  a_.bytes = bytes_of(pcm);
  const jint n = static_cast<jint>(a_.bytes.size());
  c_.ints = {20, 10, 2, 2, 2, 2, 0};
  jbyteArray r = JNI_FN(native_1gen_1nice_1matrix)(env(), nullptr, A(), n, C());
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
  const int len = gen_nice_matrix(copy.data(), static_cast<int>(copy.size()), out, s);
  ASSERT_GT(len, 0);
  EXPECT_EQ(out_bytes(r), std::vector<jbyte>(out, out + len));
  delete[] out;

  // Null config: defaults, no int[] calls. Null pcm: no call at all.
  ASSERT_NE(JNI_FN(native_1gen_1nice_1matrix)(env(), nullptr, A(), n, nullptr), nullptr);
  Calls c = calls();
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[2], "ReleaseByteArrayElements(a,0)");
  EXPECT_EQ(JNI_FN(native_1gen_1nice_1matrix)(env(), nullptr, nullptr, n, C()), nullptr);
  EXPECT_EQ(calls(), Calls{});
  EXPECT_EQ(JNI_FN(native_1gen_1nice_1matrix)(env(), nullptr, A(), 0, C()), nullptr);
  EXPECT_EQ(calls(), (Calls{"GetByteArrayElements(a)", "ReleaseByteArrayElements(a,0)"}));
}

TEST_F(JniCalls, CipherPinsBothReleasesBothThenMakesTheResult) {
  a_.bytes = {'h', 'e', 'l', 'l', 'o'};
  b_.bytes = {'k', 'e', 'y', '1', '2', '3', '4', '5'};
  jbyteArray enc = JNI_FN(native_1nice_1enc)(env(), nullptr, A(), 5, B(), 8);
  ASSERT_NE(enc, nullptr);
  EXPECT_EQ(out_bytes(enc).size(), 16u);  // one block as hex
  const Calls head = {"GetByteArrayElements(a)", "GetByteArrayElements(b)"};
  Calls c = calls();
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(Calls(c.begin(), c.begin() + 2), head);
  EXPECT_EQ(Calls(c.begin() + 4, c.end()),
            (Calls{"ReleaseByteArrayElements(a,0)", "ReleaseByteArrayElements(b,0)",
                   "NewByteArray(16)", "SetByteArrayRegion(out,0,16)"}));

  Obj text{"t", out_bytes(enc), {}, "", 0};
  jbyteArray dec =
      JNI_FN(native_1nice_1dec)(env(), nullptr, reinterpret_cast<jbyteArray>(&text), 16, B(), 8);
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(out_bytes(dec), a_.bytes);
  EXPECT_EQ(text.pins, 0);
  calls();
  // Refused lengths: both arrays released, no result array.
  EXPECT_EQ(JNI_FN(native_1nice_1enc)(env(), nullptr, A(), 0, B(), 8), nullptr);
  c = calls();
  EXPECT_EQ(Calls(c.begin(), c.begin() + 2), head);
  EXPECT_EQ(c.back(), "ReleaseByteArrayElements(a,0)");
  EXPECT_EQ(JNI_FN(native_1nice_1enc)(env(), nullptr, nullptr, 5, B(), 8), nullptr);
  EXPECT_EQ(calls(), (Calls{"GetByteArrayElements(b)", "ReleaseByteArrayElements(b,0)"}));
}

TEST_F(JniCalls, SplitFdMakesTheResultBeforeReleasing) {
  a_.bytes.assign(24, 0);
  const int frames[3] = {10, 40, 60};
  for (int i = 0; i < 3; ++i) a_.bytes[8 * i + 2] = static_cast<jbyte>(frames[i]);
  jbyteArray r = JNI_FN(native_1split_1fd)(env(), nullptr, A(), 1000);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(calls(), (Calls{"GetByteArrayElements(a)", "GetArrayLength(a)", "NewByteArray(16)",
                            "SetByteArrayRegion(out,0,16)", "ReleaseByteArrayElements(a,0)"}));
  EXPECT_EQ(JNI_FN(native_1split_1fd)(env(), nullptr, A(), 150), nullptr);
  EXPECT_EQ(calls(), (Calls{"GetByteArrayElements(a)", "GetArrayLength(a)",
                            "ReleaseByteArrayElements(a,0)"}));
  EXPECT_EQ(JNI_FN(native_1split_1fd)(env(), nullptr, A(), 0), nullptr);
  EXPECT_EQ(JNI_FN(native_1split_1fd)(env(), nullptr, nullptr, 1000), nullptr);
  EXPECT_EQ(calls(), Calls{});
}

}  // namespace
