/*
 * Implements a small JNI function table over plain heap objects. Native code calls through
 * env_.functions into Calls, which finds the owning FakeJni, records the call, checks its
 * arguments and then works on an Object. Pinning hands out a separate copy of the data, and the
 * last release writes array changes back. Injected failures return null and set pending_, as a JVM
 * does when it runs out of memory.
 */
#include "tests/support/fake_jni.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sarnovi::test {

// The object behind each jarray or jstring handle; handles are just casts of its address.
struct FakeJni::Object {
  enum Kind { kBytes, kInts, kString } kind;
  std::vector<uint8_t> data;  // elements, or the UTF-8 text without terminator
  uint8_t* pinned = nullptr;  // exact-size copy handed to native code
  // Outstanding pins; pinned is non-null exactly while this is above zero.
  int pins = 0;
  std::string name;
};

namespace {

// Aborts instead of returning an error, so callers can rely on the checked condition afterwards.
[[noreturn]] void broken(const char* rule) {
  std::fprintf(stderr, "fake JNI: %s\n", rule);
  std::abort();
}

FakeJni::Object* obj(jobject o, const char* what) {
  if (o == nullptr) broken(what);
  return reinterpret_cast<FakeJni::Object*>(o);
}

// data is stored in bytes, so an int array of 12 bytes has length 12 / 4 = 3.
size_t elem_size(const FakeJni::Object* o) { return o->kind == FakeJni::Object::kInts ? 4 : 1; }

// Accepts null because calls are recorded before obj checks the handle.
std::string name_of(const void* o) {
  return o == nullptr ? "NULL" : static_cast<const FakeJni::Object*>(o)->name;
}

}  // namespace

// The table's entries; a struct so that it may use FakeJni's private members.
struct Calls {
  // fns is the first member of Table, so the address in env->functions is also the address of the
  // Table. Moving fns would break this cast.
  static FakeJni* self(JNIEnv* env) {
    return reinterpret_cast<const FakeJni::Table*>(env->functions)->owner;
  }
  static jsize GetArrayLength(JNIEnv* env, jarray a) {
    self(env)->record("GetArrayLength(" + name_of(a) + ")");
    FakeJni::Object* o = obj(a, "GetArrayLength on a null array");
    return static_cast<jsize>(o->data.size() / elem_size(o));
  }
  // Shared by the byte and int getters. flag says whether the caller passed an is_copy pointer and
  // affects only the recorded text.
  static void* pin(JNIEnv* env, jobject a, bool flag, FakeJni::Object::Kind kind,
                   const char* call) {
    self(env)->record(std::string(call) + "(" + name_of(a) + (flag ? ",flag)" : ")"));
    FakeJni::Object* o = obj(a, (std::string(call) + " on a null array").c_str());
    if (o->kind != kind) broken("array of the wrong type");
    FakeJni* j = self(env);
    // Checked before pins is raised, so a failed pin leaves nothing to release.
    if (j->fail_now()) {
      j->pending_ = true;  // OutOfMemoryError
      return nullptr;
    }
    // Nested pins share one copy: the first makes it, later ones only raise the count.
    if (o->pins++ == 0) {
      o->pinned = new uint8_t[o->data.size() ? o->data.size() : 1];
      if (!o->data.empty()) std::memcpy(o->pinned, o->data.data(), o->data.size());
    }
    return o->pinned;
  }
  // Counterpart of pin; the pointer must be the one pin returned.
  static void unpin(JNIEnv* env, jobject a, void* p, jint mode, const char* call) {
    self(env)->record(std::string(call) + "(" + name_of(a) + "," + std::to_string(mode) + ")");
    FakeJni::Object* o = obj(a, (std::string(call) + " on a null array").c_str());
    if (o->pins == 0 || p != o->pinned) broken("release of elements that were not pinned");
    if (mode != 0) broken("release in a mode other than 0");
    // Native writes reach data only here, at the last release. With two pins, the first release
    // leaves the copy in place and data unchanged.
    if (--o->pins == 0) {
      if (!o->data.empty()) std::memcpy(o->data.data(), o->pinned, o->data.size());
      delete[] o->pinned;
      o->pinned = nullptr;
    }
  }
  static jbyte* GetByteArrayElements(JNIEnv* env, jbyteArray a, jboolean* is_copy) {
    void* p = pin(env, a, is_copy != nullptr, FakeJni::Object::kBytes, "GetByteArrayElements");
    if (is_copy) *is_copy = JNI_TRUE;
    return static_cast<jbyte*>(p);
  }
  static void ReleaseByteArrayElements(JNIEnv* env, jbyteArray a, jbyte* p, jint mode) {
    unpin(env, a, p, mode, "ReleaseByteArrayElements");
  }
  static jint* GetIntArrayElements(JNIEnv* env, jintArray a, jboolean* is_copy) {
    void* p = pin(env, a, is_copy != nullptr, FakeJni::Object::kInts, "GetIntArrayElements");
    if (is_copy) *is_copy = JNI_TRUE;
    return static_cast<jint*>(p);
  }
  static void ReleaseIntArrayElements(JNIEnv* env, jintArray a, jint* p, jint mode) {
    unpin(env, a, p, mode, "ReleaseIntArrayElements");
  }
  // The new array is zero-filled, because bytes gets no source, and it carries the default name
  // "out".
  static jbyteArray NewByteArray(JNIEnv* env, jsize n) {
    FakeJni* j = self(env);
    j->record("NewByteArray(" + std::to_string(n) + ")");
    if (n < 0) broken("NewByteArray with a negative length");
    if (j->fail_now()) {
      j->pending_ = true;
      return nullptr;
    }
    return j->bytes(nullptr, static_cast<size_t>(n));
  }
  static void SetByteArrayRegion(JNIEnv* env, jbyteArray a, jsize start, jsize len,
                                 const jbyte* buf) {
    self(env)->record("SetByteArrayRegion(" + name_of(a) + "," + std::to_string(start) + "," +
                      std::to_string(len) + ")");
    FakeJni::Object* o = obj(a, "SetByteArrayRegion on a null array");
    // The sum is formed in size_t, so two large jsize values can't overflow. For a 16-byte array,
    // start 8 with len 8 passes and len 9 aborts.
    if (start < 0 || len < 0 ||
        static_cast<size_t>(start) + static_cast<size_t>(len) > o->data.size())
      broken("SetByteArrayRegion outside the array");
    if (len > 0) {
      // volatile keeps the compiler from dropping this otherwise unused read. With len 0, buf
      // isn't touched and may be null.
      volatile uint8_t probe = reinterpret_cast<const uint8_t*>(buf)[len - 1];  // ASan: source size
      (void)probe;
      std::memcpy(o->data.data() + start, buf, static_cast<size_t>(len));
    }
  }
  static const char* GetStringUTFChars(JNIEnv* env, jstring s, jboolean* is_copy) {
    self(env)->record("GetStringUTFChars(" + name_of(s) + ")");
    FakeJni::Object* o = obj(s, "GetStringUTFChars on a null string");
    if (is_copy) *is_copy = JNI_TRUE;
    FakeJni* j = self(env);
    if (j->fail_now()) {
      j->pending_ = true;
      return nullptr;
    }
    if (o->pins++ == 0) {
      // The extra byte holds the terminator that data lacks, so an empty string pins as a single
      // zero byte.
      o->pinned = new uint8_t[o->data.size() + 1];
      if (!o->data.empty()) std::memcpy(o->pinned, o->data.data(), o->data.size());
      o->pinned[o->data.size()] = 0;
    }
    return reinterpret_cast<const char*>(o->pinned);
  }
  static void ReleaseStringUTFChars(JNIEnv* env, jstring s, const char* p) {
    self(env)->record("ReleaseStringUTFChars(" + name_of(s) + ")");
    FakeJni::Object* o = obj(s, "ReleaseStringUTFChars on a null string");
    if (o->pins == 0 || reinterpret_cast<const uint8_t*>(p) != o->pinned)
      broken("release of characters that were not obtained");
    // Unlike unpin, nothing is copied back, since the characters were handed out as const.
    if (--o->pins == 0) {
      delete[] o->pinned;
      o->pinned = nullptr;
    }
  }
  // The text itself goes into the record, because the new string has no handle yet.
  static jstring NewStringUTF(JNIEnv* env, const char* utf) {
    FakeJni* j = self(env);
    j->record("NewStringUTF(" + std::string(utf ? utf : "NULL") + ")");
    if (utf == nullptr) broken("NewStringUTF with null");
    if (j->fail_now()) {
      j->pending_ = true;
      return nullptr;
    }
    return j->string(utf);
  }
  // Not recorded, so exception checks don't show up in the call order a test compares.
  static jboolean ExceptionCheck(JNIEnv* env) { return self(env)->pending_ ? JNI_TRUE : JNI_FALSE; }
  static void ExceptionClear(JNIEnv* env) {
    self(env)->record("ExceptionClear");
    self(env)->pending_ = false;
  }
};

FakeJni::FakeJni() {
  // Must be set before native code uses env_, since each entry in Calls reaches this object
  // through it.
  table_.owner = this;
  JNINativeInterface_& fns = table_.fns;
  fns.GetArrayLength = Calls::GetArrayLength;
  fns.GetByteArrayElements = Calls::GetByteArrayElements;
  fns.ReleaseByteArrayElements = Calls::ReleaseByteArrayElements;
  fns.GetIntArrayElements = Calls::GetIntArrayElements;
  fns.ReleaseIntArrayElements = Calls::ReleaseIntArrayElements;
  fns.NewByteArray = Calls::NewByteArray;
  fns.SetByteArrayRegion = Calls::SetByteArrayRegion;
  fns.GetStringUTFChars = Calls::GetStringUTFChars;
  fns.ReleaseStringUTFChars = Calls::ReleaseStringUTFChars;
  fns.NewStringUTF = Calls::NewStringUTF;
  fns.ExceptionCheck = Calls::ExceptionCheck;
  fns.ExceptionClear = Calls::ExceptionClear;
  // env_ points into this object, so the FakeJni must stay at its address while native code uses
  // it.
  env_.functions = &table_.fns;
}

FakeJni::~FakeJni() {
  for (Object* o : objects_) {
    // Frees the copy of an object that is still pinned; for the others the pointer is null.
    delete[] o->pinned;
    delete o;
  }
}

// After fail_after(2) the countdown reads 2, 1, 0: two calls succeed and the third fails. It then
// stands at -1, so later calls succeed until it's set again.
bool FakeJni::fail_now() {
  if (fail_countdown_ < 0) return false;
  return fail_countdown_-- == 0;
}

// A null data pointer gives n zero bytes. The object is listed in objects_, which the destructor
// frees.
jbyteArray FakeJni::bytes(const void* data, size_t n, const char* name) {
  Object* o = new Object{Object::kBytes, std::vector<uint8_t>(n), nullptr, 0, name};
  if (data && n) std::memcpy(o->data.data(), data, n);
  objects_.push_back(o);
  return reinterpret_cast<jbyteArray>(o);
}

// n counts elements, so the storage and the copy are 4 * n bytes.
jintArray FakeJni::ints(const int32_t* data, size_t n, const char* name) {
  Object* o = new Object{Object::kInts, std::vector<uint8_t>(4 * n), nullptr, 0, name};
  if (data && n) std::memcpy(o->data.data(), data, 4 * n);
  objects_.push_back(o);
  return reinterpret_cast<jintArray>(o);
}

jstring FakeJni::string(const std::string& utf, const char* name) {
  Object* o =
      new Object{Object::kString, std::vector<uint8_t>(utf.begin(), utf.end()), nullptr, 0, name};
  objects_.push_back(o);
  return reinterpret_cast<jstring>(o);
}

// Returns the stored data, not the pinned copy, so writes made through a pin appear only after its
// last release.
std::vector<uint8_t> FakeJni::contents(jbyteArray a) const {
  return reinterpret_cast<const Object*>(a)->data;
}

std::string FakeJni::text(jstring s) const {
  const auto& d = reinterpret_cast<const Object*>(s)->data;
  return std::string(d.begin(), d.end());
}

bool FakeJni::all_released() const {
  for (const Object* o : objects_)
    if (o->pins != 0) return false;
  return true;
}

std::vector<std::string> FakeJni::take_calls() {
  std::vector<std::string> c;
  // The swap leaves calls_ empty, so the next take starts fresh; recording stays on.
  c.swap(calls_);
  return c;
}

void FakeJni::check_balanced(const char* where) const {
  // Pins are checked first, so with both faults present only the pin message is printed.
  if (!all_released()) {
    std::fprintf(stderr, "fake JNI: %s left an array or string pinned\n", where);
    std::abort();
  }
  if (pending_) {
    std::fprintf(stderr, "fake JNI: %s returned with an exception pending\n", where);
    std::abort();
  }
}

}  // namespace sarnovi::test
