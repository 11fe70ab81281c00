// Extraction settings record and the process-wide diagnostic switch.
//
// Every diagnostic line of the library goes through SARNOVI_LOGD, which checks
// the switch at the call site (a relaxed atomic read) and writes one line to
// the Android log at debug priority with the tag "sarnoviclientsession".
// Failure lines that belong on standard output go through print_site_line /
// print_stdout_line, whatever the switch says.
#pragma once

#include <android/log.h>

#include <atomic>
#include <cstdint>

#if defined(_WIN32)
#define SARNOVI_API
#else
#define SARNOVI_API __attribute__((visibility("default")))
#endif

// Settings handed to the landmark extractor. Slot numbering follows the
// Java int[8] that crosses the native boundary.
struct setting_t_ {
  int32_t freq_range;     // slot 0: peak neighbourhood half-height, in bins
  int32_t time_range;     // slot 1: peak neighbourhood half-width, in frames
  int32_t band_quota[4];  // slots 2..5: print points per band and second
  int32_t sleep_us;       // slot 6: pause after each spectrogram frame, microseconds
  uint8_t spare_flag;     // slot 7: low byte only; read by nothing
};

// {40, 15, 6, 6, 6, 6, 0, 0}. Sessions and one-shot calls copy their defaults from here.
SARNOVI_API extern const setting_t_ default_setting;

// Non-zero: diagnostics on. Starts at 0 when the library is loaded.
// Same layout as a plain int32_t; read with relaxed loads from any thread.
SARNOVI_API extern std::atomic<int32_t> _is_log;

// Stores value unchanged; any non-zero value switches every diagnostic line on.
SARNOVI_API void set_is_log(int value);

namespace sarnovi {

constexpr const char* kLogTag = "sarnoviclientsession";

inline bool log_enabled() { return _is_log.load(std::memory_order_relaxed) != 0; }

// One standard-output failure line: "FILE:" path ":" site [text] "\n", flushed.
void print_site_line(const char* path, int site, const char* text = nullptr);
// One plain standard-output line (the text and a newline), flushed.
void print_stdout_line(const char* text);

}  // namespace sarnovi

// Checks the switch at the site itself, then writes the line.
#define SARNOVI_LOGD(...)                                                      \
  do {                                                                         \
    if (::sarnovi::log_enabled())                                              \
      __android_log_print(ANDROID_LOG_DEBUG, ::sarnovi::kLogTag, __VA_ARGS__); \
  } while (0)
