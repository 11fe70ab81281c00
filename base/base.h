// The ground floor of the library: the export macro, the process-wide
// diagnostic switch and its logging, and the standard-output failure lines.
//
// Every diagnostic line of the library goes through SARNOVI_LOGD, which checks
// the switch at the call site (a relaxed atomic read) and only then calls the
// out-of-line writer: one line to the Android log at debug priority with the
// tag "sarnoviclientsession". Failure lines that belong on standard output go
// through print_site_line / print_stdout_line, whatever the switch says.
#pragma once

#include <atomic>
#include <cstdint>

#if defined(_WIN32)
#define SARNOVI_API
#else
#define SARNOVI_API __attribute__((visibility("default")))
#endif

// Non-zero: diagnostics on. Starts at 0 when the library is loaded.
// Same layout as a plain int32_t; read with relaxed loads from any thread.
SARNOVI_API extern std::atomic<int32_t> _is_log;

// Stores value unchanged; any non-zero value switches every diagnostic line on.
SARNOVI_API void set_is_log(int value);

namespace sarnovi {

constexpr const char* kLogTag = "sarnoviclientsession";

inline bool log_enabled() { return _is_log.load(std::memory_order_relaxed) != 0; }

// Writes one line (printf format) to the Android log at debug priority with
// kLogTag, whatever the switch says: callers go through SARNOVI_LOGD.
void log_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One standard-output failure line: "FILE:" path ":" site [text] "\n", flushed.
void print_site_line(const char* path, int site, const char* text = nullptr);
// One plain standard-output line (the text and a newline), flushed.
void print_stdout_line(const char* text);

}  // namespace sarnovi

// Checks the switch at the site itself, then writes the line.
#define SARNOVI_LOGD(...)                                            \
  do {                                                               \
    if (::sarnovi::log_enabled()) ::sarnovi::log_debug(__VA_ARGS__); \
  } while (0)
