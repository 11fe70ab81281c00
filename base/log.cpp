/*
 * Defines the switch that gates diagnostics and the three line writers. The writers keep no state
 * of their own; the two for standard output flush after each line, so it shows even if the process
 * dies next.
 */
#include <android/log.h>

#include <cstdarg>
#include <cstdio>

#include "base/base.h"

std::atomic<int32_t> _is_log{0};

void set_is_log(int value) { _is_log.store(value, std::memory_order_relaxed); }

namespace sarnovi {

void log_debug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  __android_log_vprint(ANDROID_LOG_DEBUG, kLogTag, format, args);
  va_end(args);
}

void print_site_line(const char* path, int site, const char* text) {
  // Null text adds nothing: path "a.cpp" and site 12 give "FILE:a.cpp:12".
  std::printf("FILE:%s:%d%s\n", path, site, text ? text : "");
  std::fflush(stdout);
}

void print_stdout_line(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

}  // namespace sarnovi

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t),
              "_is_log keeps the layout of an int32_t");
static_assert(std::atomic<int32_t>::is_always_lock_free,
              "_is_log is read from any thread without a lock");
