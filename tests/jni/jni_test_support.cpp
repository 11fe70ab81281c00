// Test-only native helper for the JVM suite (libSarnoviJniTestSupport.so).
//
// It installs a capturing logger in the process's liblog, so that the JUnit tests see
// the Android log lines that libSarnoviClient writes, and it hands the deterministic test
// audio of tests/support/synth.h to Java. libSarnoviClient itself never installs a logger.
#include <android/log.h>
#include <jni.h>

#include <mutex>
#include <string>
#include <vector>

#include "com_zelvaron_musicclient_jnitest_NativeTestSupport.h"
#include "tests/support/synth.h"

namespace {

std::mutex g_mu;
std::vector<std::string> g_lines;  // "priority<TAB>tag<TAB>message"

void capture(const __android_logger_data* d, const char* msg) {
  std::string line = std::to_string(d->priority);
  line += '\t';
  line += d->tag ? d->tag : "";
  line += '\t';
  line += msg ? msg : "";
  std::lock_guard<std::mutex> lk(g_mu);
  g_lines.push_back(std::move(line));
}

jbyteArray to_java(JNIEnv* env, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> b = sarnovi::synth::to_le_bytes(samples);
  jbyteArray out = env->NewByteArray(static_cast<jsize>(b.size()));
  if (out != nullptr) {
    env->SetByteArrayRegion(out, 0, static_cast<jsize>(b.size()),
                            reinterpret_cast<const jbyte*>(b.data()));
  }
  return out;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL
Java_com_zelvaron_musicclient_jnitest_NativeTestSupport_installLogCapture(JNIEnv*, jclass) {
  {
    std::lock_guard<std::mutex> lk(g_mu);
    g_lines.clear();
  }
  __android_log_set_logger(capture);
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
}

JNIEXPORT void JNICALL
Java_com_zelvaron_musicclient_jnitest_NativeTestSupport_removeLogCapture(JNIEnv*, jclass) {
  __android_log_set_logger(__android_log_stderr_logger);
  __android_log_set_minimum_priority(ANDROID_LOG_DEFAULT);
}

JNIEXPORT jobjectArray JNICALL
Java_com_zelvaron_musicclient_jnitest_NativeTestSupport_takeLogLines(JNIEnv* env, jclass) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    lines.swap(g_lines);
  }
  jclass string_class = env->FindClass("java/lang/String");
  if (string_class == nullptr) return nullptr;
  jobjectArray out = env->NewObjectArray(static_cast<jsize>(lines.size()), string_class, nullptr);
  if (out == nullptr) return nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The library's messages are ASCII, which is also valid modified UTF-8.
    jstring s = env->NewStringUTF(lines[i].c_str());
    if (s == nullptr) return nullptr;
    env->SetObjectArrayElement(out, static_cast<jsize>(i), s);
    env->DeleteLocalRef(s);
  }
  return out;
}

JNIEXPORT jbyteArray JNICALL Java_com_zelvaron_musicclient_jnitest_NativeTestSupport_musicLike(
    JNIEnv* env, jclass, jdouble seconds, jint seed) {
  return to_java(env, sarnovi::synth::music_like(seconds, 8000.0, static_cast<uint32_t>(seed)));
}

JNIEXPORT jbyteArray JNICALL
Java_com_zelvaron_musicclient_jnitest_NativeTestSupport_hummedMelody(JNIEnv* env, jclass) {
  return to_java(env, sarnovi::synth::hummed_melody(sarnovi::synth::default_melody()).pcm);
}

JNIEXPORT jbyteArray JNICALL Java_com_zelvaron_musicclient_jnitest_NativeTestSupport_tone(
    JNIEnv* env, jclass, jdouble hz, jdouble amplitude, jint count, jdouble rate) {
  return to_java(env, sarnovi::synth::tone(hz, amplitude, static_cast<size_t>(count), rate));
}

}  // extern "C"
