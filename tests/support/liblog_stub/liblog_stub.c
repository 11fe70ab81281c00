/* Test-only stand-in for liblog in cross builds (aarch64, armhf under qemu),
 * where no target liblog exists. It implements the calls that the library and
 * the test support use, with the host liblog's behaviour: the default logger
 * writes to stderr, and lines below the minimum priority (INFO by default) are
 * dropped. It is never part of a build for a device. */
#include <android/log.h>

#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>

static _Atomic(__android_logger_function) g_logger = __android_log_stderr_logger;
static atomic_int g_min_priority = ANDROID_LOG_DEFAULT;

static int loggable(int prio) {
  int min = atomic_load(&g_min_priority);
  if (min == ANDROID_LOG_DEFAULT) min = ANDROID_LOG_INFO;
  return prio >= min;
}

void __android_log_stderr_logger(const struct __android_logger_data* d, const char* msg) {
  static const char kLetters[] = "??VDIWEFS";
  fprintf(stderr, "%c/%s: %s\n", kLetters[d->priority & 7], d->tag ? d->tag : "",
          msg ? msg : "");
}

void __android_log_set_logger(__android_logger_function logger) {
  atomic_store(&g_logger, logger ? logger : __android_log_stderr_logger);
}

int __android_log_set_minimum_priority(int priority) {
  return atomic_exchange(&g_min_priority, priority);
}

int __android_log_get_minimum_priority(void) { return atomic_load(&g_min_priority); }

int __android_log_is_loggable(int prio, const char* tag, int default_prio) {
  (void)tag;
  (void)default_prio;
  return loggable(prio);
}

int __android_log_write(int prio, const char* tag, const char* text) {
  struct __android_logger_data d;
  if (!loggable(prio)) return 0;
  memset(&d, 0, sizeof d);
  d.struct_size = sizeof d;
  d.buffer_id = -1;
  d.priority = prio;
  d.tag = tag;
  atomic_load(&g_logger)(&d, text);
  return 1;
}

int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
  char buf[1024];
  if (!loggable(prio)) return 0;
  vsnprintf(buf, sizeof buf, fmt, ap);
  return __android_log_write(prio, tag, buf);
}

int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  int r;
  va_start(ap, fmt);
  r = __android_log_vprint(prio, tag, fmt, ap);
  va_end(ap);
  return r;
}
