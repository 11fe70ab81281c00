// The native methods when native memory runs out, one allocation failing at a
// time: native_gen_sig gives null, never the empty string that belongs to the
// empty text, and native_sarnoviclient_init gives 0 and leaks nothing.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/alloc_fault.h"
#include "tests/support/fake_jni.h"
#include "tests/support/native_methods.h"

namespace {

TEST(JniAllocation, GenSigWithoutMemoryIsNullNeverEmpty) {
  sarnovi::test::FakeJni jni;
  jstring text = jni.string("q=landmark&len=1840");
  jstring s = SARNOVI_CALL(native_1gen_1sig)(jni.env(), nullptr, text);
  ASSERT_NE(s, nullptr);
  const std::string want = jni.text(s);
  ASSERT_EQ(want.size(), 32u);
  // Held pinned here, so that the fake's own copy of the characters is made
  // now. The call then allocates, in this order, gen_sig's working string and
  // the result string (the fake's object for it); later allocations are the
  // fake VM's own bookkeeping.
  const char* held = jni.env()->GetStringUTFChars(text, nullptr);
  for (long k : {1, 2}) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    sarnovi::alloc_fault::arm(k);
    jstring got = SARNOVI_CALL(native_1gen_1sig)(jni.env(), nullptr, text);
    sarnovi::alloc_fault::disarm();
    ASSERT_TRUE(sarnovi::alloc_fault::failed());
    EXPECT_EQ(got, nullptr) << "null, not the empty string of the empty text";
    EXPECT_EQ(sarnovi::alloc_fault::live(), 0);
  }
  jni.env()->ReleaseStringUTFChars(text, held);
  jni.check_balanced("gen_sig");
  EXPECT_EQ(jni.text(SARNOVI_CALL(native_1gen_1sig)(jni.env(), nullptr, text)), want);
  EXPECT_EQ(jni.text(SARNOVI_CALL(native_1gen_1sig)(jni.env(), nullptr, jni.string(""))), "");
}

TEST(JniAllocation, InitWithoutMemoryIsZeroAndLeaksNothing) {
  sarnovi::test::FakeJni jni;
  // The registry is made by the first call; make it before counting.
  SARNOVI_CALL(native_1sarnoviclient_1finalizer)
  (jni.env(), nullptr, SARNOVI_CALL(native_1sarnoviclient_1init)(jni.env(), nullptr));
  int zeros = 0;
  for (long k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    sarnovi::alloc_fault::arm(k);
    const jlong h = SARNOVI_CALL(native_1sarnoviclient_1init)(jni.env(), nullptr);
    const bool failed = sarnovi::alloc_fault::failed();
    if (h == 0) {
      ++zeros;
      EXPECT_EQ(sarnovi::alloc_fault::live(), 0);
    } else {
      EXPECT_EQ(
          SARNOVI_CALL(native_1sarnoviclient_1get_1all_1wav_1data_1len)(jni.env(), nullptr, h), 0);
      SARNOVI_CALL(native_1sarnoviclient_1finalizer)(jni.env(), nullptr, h);
    }
    sarnovi::alloc_fault::disarm();
    if (!failed) break;
    ASSERT_LT(k, 100);
  }
  EXPECT_GE(zeros, 2) << "the session and its registry entry, at least";
}

}  // namespace
