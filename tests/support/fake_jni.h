// A JNIEnv without a JVM, for the tests and fuzz harnesses of the native
// methods. It implements the dozen JNI functions the library uses (every other table entry is null,
// so an unexpected call crashes the harness) and checks the library's side of the JNI rules as
// -Xcheck:jni would: no call on a null array or string, every pinned array released exactly once in
// mode 0, no region written outside its array. A broken rule stops the process with a message.
//
// Arrays pin as exact-size heap copies, so a native read past an array's
// length is an ASan report. Allocations can be made to fail on demand to
// drive the methods' failure paths (a null result with a pending exception).
// On request it records every call with the names of its arrays and strings
// ("GetByteArrayElements(a)", "ReleaseByteArrayElements(a,0)",
// "NewByteArray(16)", "SetByteArrayRegion(out,0,16)"), so that a test can
// check which calls a method makes and in which order.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sarnovi::test {

class FakeJni {
 public:
  FakeJni();
  ~FakeJni();
  FakeJni(const FakeJni&) = delete;
  FakeJni& operator=(const FakeJni&) = delete;

  JNIEnv* env() { return &env_; }

  // New Java arrays and strings, owned by this object until it is destroyed.
  // The name stands for the object in the call record; the library's own
  // arrays and strings are "out" and "str".
  jbyteArray bytes(const void* data, size_t n, const char* name = "out");
  jintArray ints(const int32_t* data, size_t n, const char* name = "ints");
  jstring string(const std::string& utf, const char* name = "str");

  // Contents of an array or string the library created.
  std::vector<uint8_t> contents(jbyteArray a) const;
  std::string text(jstring s) const;

  // The next `k` allocations or pins succeed, the one after fails (negative: none fails).
  void fail_after(int k) { fail_countdown_ = k; }
  // Whether every pinned array and string has been released.
  bool all_released() const;
  // Stops the process unless every pinned array and string has been released
  // and no exception is pending.
  void check_balanced(const char* where) const;

  // Starts recording the calls (off after construction).
  void record_calls() { recording_ = true; }
  // The calls recorded since the last take_calls.
  std::vector<std::string> take_calls();

  struct Object;

 private:
  bool fail_now();
  void record(std::string call) {
    if (recording_) calls_.push_back(std::move(call));
  }
  // The function table, followed by the way back to this object.
  struct Table {
    JNINativeInterface_ fns;
    FakeJni* owner;
  };
  Table table_{};
  JNIEnv env_{};
  std::vector<Object*> objects_;
  int fail_countdown_ = -1;
  bool pending_ = false;
  bool recording_ = false;
  std::vector<std::string> calls_;

  friend struct Calls;
};

}  // namespace sarnovi::test
