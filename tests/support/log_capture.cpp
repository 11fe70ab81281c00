/*
 * Redirects liblog output into one process-wide list and wraps GoogleTest's stdout capture.
 * ScopedLogCapture installs the hook and reads the list, and LogCaptureTest ties its lifetime to a
 * test.
 */
#include "tests/support/log_capture.h"

#include <android/log.h>

#include <mutex>

#include "base/base.h"

namespace sarnovi::test {
namespace {

std::mutex g_mu;
std::vector<LogLine> g_lines;

// May run on any logging thread, hence the lock; null tags and messages become empty strings.
void capture(const __android_logger_data* d, const char* msg) {
  std::lock_guard<std::mutex> lk(g_mu);
  g_lines.push_back({d->priority, d->tag ? d->tag : "", msg ? msg : ""});
}

}  // namespace

ScopedLogCapture::ScopedLogCapture() {
  // The list outlives each capture object, so lines from an earlier one are dropped first.
  clear();
  __android_log_set_logger(capture);
  // Lets through lines below INFO, which liblog drops by default.
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
}

ScopedLogCapture::~ScopedLogCapture() {
  __android_log_set_logger(__android_log_stderr_logger);
  __android_log_set_minimum_priority(ANDROID_LOG_DEFAULT);
}

std::vector<LogLine> ScopedLogCapture::lines() const {
  std::lock_guard<std::mutex> lk(g_mu);
  return g_lines;
}

std::vector<std::string> ScopedLogCapture::messages() const {
  std::vector<std::string> out;
  for (const auto& l : lines()) out.push_back(l.msg);
  return out;
}

void ScopedLogCapture::clear() {
  std::lock_guard<std::mutex> lk(g_mu);
  g_lines.clear();
}

void LogCaptureTest::SetUp() { capture_ = new ScopedLogCapture(); }

void LogCaptureTest::TearDown() {
  set_is_log(0);
  delete capture_;
  capture_ = nullptr;
}

StdoutCapture::StdoutCapture() {
  // Pushes out text buffered earlier, so it isn't captured.
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  active_ = true;
}

std::string StdoutCapture::finish() {
  // A second call returns an empty string, so the destructor can call finish after the test has.
  if (!active_) return {};
  active_ = false;
  fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

StdoutCapture::~StdoutCapture() { finish(); }

}  // namespace sarnovi::test
