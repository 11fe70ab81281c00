# jni.h for cross builds. The target sysroot has no JDK, but the JNI headers
# do not depend on the CPU (jni_md.h picks jlong's type from _LP64), so the
# host JDK's headers serve. FindJNI also wants libjvm: the library never links
# it, so the host's file only satisfies the search.
if(NOT JAVA_INCLUDE_PATH)
  file(GLOB _sarnovi_jni_h /usr/lib/jvm/*/include/jni.h)
  file(GLOB _sarnovi_jvm /usr/lib/jvm/*/lib/server/libjvm.so)
  if(_sarnovi_jni_h AND _sarnovi_jvm)
    list(GET _sarnovi_jni_h 0 _sarnovi_jni_h)
    list(GET _sarnovi_jvm 0 _sarnovi_jvm)
    get_filename_component(_sarnovi_jdk_inc ${_sarnovi_jni_h} DIRECTORY)
    set(JAVA_INCLUDE_PATH ${_sarnovi_jdk_inc} CACHE PATH "JNI headers (host JDK)")
    set(JAVA_INCLUDE_PATH2 ${_sarnovi_jdk_inc}/linux CACHE PATH "jni_md.h (host JDK)")
    set(JAVA_AWT_INCLUDE_PATH ${_sarnovi_jdk_inc} CACHE PATH "not used")
    set(JAVA_JVM_LIBRARY ${_sarnovi_jvm} CACHE FILEPATH "found, never linked")
  endif()
endif()
