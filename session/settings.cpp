/*
 * Holds the single definition of the process-wide defaults and the diagnostic switch, and prints
 * failure lines that are flushed at once and never consult that switch.
 */
#include "session/settings.h"

#include <cstdio>

const setting_t_ default_setting = {40, 15, {6, 6, 6, 6}, 0, 0};

std::atomic<int32_t> _is_log{0};

void set_is_log(int value) { _is_log.store(value, std::memory_order_relaxed); }

namespace sarnovi {

void print_site_line(const char* path, int site, const char* text) {
  // A null text prints as nothing, so path a.cpp with site 171 gives "FILE:a.cpp:171" and the
  // newline.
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
