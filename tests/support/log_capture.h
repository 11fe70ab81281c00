// Captures Android log lines in host tests through liblog's logger hook.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sarnovi::test {

struct LogLine {
  int prio;
  std::string tag;
  std::string msg;
};

// Installs a capturing logger for the lifetime of the object and restores
// the stderr logger afterwards. Lines from every thread are collected.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  std::vector<LogLine> lines() const;
  std::vector<std::string> messages() const;
  void clear();
};

// Fixture form: captures during each test and switches logging off afterwards.
class LogCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::vector<LogLine> lines() const { return capture_->lines(); }
  std::vector<std::string> messages() const { return capture_->messages(); }
  void clear() { capture_->clear(); }

 private:
  ScopedLogCapture* capture_ = nullptr;
};

// Captures what the code under test writes to standard output.
class StdoutCapture {
 public:
  StdoutCapture();
  std::string finish();  // stops capturing and returns the text
  ~StdoutCapture();

 private:
  bool active_ = false;
};

}  // namespace sarnovi::test
