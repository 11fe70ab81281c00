// Prototypes of the 16 native methods of SarnoviClientSessionWrapper, for
// tests and fuzz harnesses that call them through the fake JNIEnv. The types follow the
// Java signatures exactly (long = jlong, int = jint, boolean = jboolean).
#pragma once

#include <jni.h>

// Builds a declaration with the exported name the JVM looks up. In that naming scheme _1 stands
// for an underscore, so native_1resample belongs to the Java method native_resample.
#define SARNOVI_NATIVE(ret, name) \
  ret JNICALL Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_##name

extern "C" {
// The jclass parameter marks a static Java method; an instance method would receive a jobject
// there.
SARNOVI_NATIVE(jlong, native_1sarnoviclient_1init)(JNIEnv*, jclass);
SARNOVI_NATIVE(void, native_1sarnoviclient_1finalizer)(JNIEnv*, jclass, jlong);
SARNOVI_NATIVE(void, native_1sarnoviclient_1set_1type)(JNIEnv*, jclass, jlong, jint);
SARNOVI_NATIVE(void, native_1sarnoviclient_1set_1config)(JNIEnv*, jclass, jlong, jintArray);
SARNOVI_NATIVE(jint, native_1sarnoviclient_1resume)(JNIEnv*, jclass, jlong, jbyteArray, jint);
SARNOVI_NATIVE(void, native_1sarnoviclient_1stop)(JNIEnv*, jclass, jlong);
SARNOVI_NATIVE(jbyteArray, native_1sarnoviclient_1encode)(JNIEnv*, jclass, jlong, jint, jint);
SARNOVI_NATIVE(jint, native_1sarnoviclient_1get_1all_1wav_1data_1len)(JNIEnv*, jclass, jlong);
SARNOVI_NATIVE(jbyteArray, native_1sarnoviclient_1get_1all_1wav_1data)(JNIEnv*, jclass, jlong);
// Has no jlong parameter, unlike the session methods above, so it can be called without
// native_1sarnoviclient_1init.
SARNOVI_NATIVE(jbyteArray, native_1resample)
(JNIEnv*, jclass, jbyteArray, jint, jint, jint, jboolean);
SARNOVI_NATIVE(jstring, native_1gen_1sig)(JNIEnv*, jclass, jstring);
SARNOVI_NATIVE(jbyteArray, native_1gen_1nice_1matrix)(JNIEnv*, jclass, jbyteArray, jint, jintArray);
SARNOVI_NATIVE(jbyteArray, native_1nice_1enc)(JNIEnv*, jclass, jbyteArray, jint, jbyteArray, jint);
SARNOVI_NATIVE(jbyteArray, native_1nice_1dec)(JNIEnv*, jclass, jbyteArray, jint, jbyteArray, jint);
SARNOVI_NATIVE(void, native_1sarnoviclient_1set_1log_1status)(JNIEnv*, jclass, jint);
SARNOVI_NATIVE(jbyteArray, native_1split_1fd)(JNIEnv*, jclass, jbyteArray, jint);
}

// Gives the same name without a return type, for use in calls: SARNOVI_CALL(native_1gen_1sig)(env,
// cls, s). The prefix must match the one in SARNOVI_NATIVE, or the call names an undeclared
// function.
#define SARNOVI_CALL(name) \
  Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_##name
