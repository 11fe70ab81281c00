// Prototypes of the 16 native methods of SarnoviClientSessionWrapper, for
// harnesses that call them through the fake JNIEnv. The types follow the
// Java signatures exactly (long = jlong, int = jint, boolean = jboolean).
#pragma once

#include <jni.h>

extern "C" {
jlong JNICALL
Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_native_1sarnoviclient_1init(
    JNIEnv*, jclass);
void JNICALL
Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_native_1sarnoviclient_1finalizer(
    JNIEnv*, jclass, jlong);
void JNICALL
Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_native_1sarnoviclient_1set_1type(
    JNIEnv*, jclass, jlong, jint);
void JNICALL
Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_native_1sarnoviclient_1set_1config(
    JNIEnv*, jclass, jlong, jintArray);
jint JNICALL
Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_native_1sarnoviclient_1resume(
    JNIEnv*, jclass, jlong, jbyteArray, jint);
void JNICALL
Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_native_1sarnoviclient_1stop(
    JNIEnv*, jclass, jlong);
jbyteArray JNICALL
Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_native_1sarnoviclient_1encode(
    JNIEnv*, jclass, jlong, jint, jint);
jint JNICALL
Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_native_1sarnoviclient_1get_1all_1wav_1data_1len(
    JNIEnv*, jclass, jlong);
jbyteArray JNICALL
Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_native_1sarnoviclient_1get_1all_1wav_1data(
    JNIEnv*, jclass, jlong);
jbyteArray JNICALL
Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_native_1resample(
    JNIEnv*, jclass, jbyteArray, jint, jint, jint, jboolean);
jstring JNICALL
Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_native_1gen_1sig(JNIEnv*,
                                                                                        jclass,
                                                                                        jstring);
jbyteArray JNICALL
Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_native_1gen_1nice_1matrix(
    JNIEnv*, jclass, jbyteArray, jint, jintArray);
jbyteArray JNICALL
Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_native_1nice_1enc(
    JNIEnv*, jclass, jbyteArray, jint, jbyteArray, jint);
jbyteArray JNICALL
Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_native_1nice_1dec(
    JNIEnv*, jclass, jbyteArray, jint, jbyteArray, jint);
void JNICALL
Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_native_1sarnoviclient_1set_1log_1status(
    JNIEnv*, jclass, jint);
jbyteArray JNICALL
Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_native_1split_1fd(JNIEnv*,
                                                                                         jclass,
                                                                                         jbyteArray,
                                                                                         jint);
}

#define SARNOVI_CALL(name) \
  Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_##name
