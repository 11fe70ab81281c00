// The diagnostic switch, the Android log line and the standard-output lines.
#include <android/log.h>
#include <gtest/gtest.h>

#include "base/base.h"
#include "tests/support/log_capture.h"

namespace {

using Diagnostics = sarnovi::test::LogCaptureTest;

TEST_F(Diagnostics, SwitchGatesEveryLine) {
  // The values 2 and -1 show that the switch tests for non-zero, not for 1 or for positive
  // numbers; the closing 0 shows that it also turns off again after it was on.
  struct Case {
    int value;
    bool on;
  } cases[] = {{0, false}, {1, true}, {2, true}, {-1, true}, {0, false}};
  for (const Case& c : cases) {
    clear();
    set_is_log(c.value);
    EXPECT_EQ(_is_log.load(), c.value);
    SARNOVI_LOGD("value=%d", c.value);
    auto l = lines();
    if (c.on) {
      // Must stop the test on a wrong size, since the lines below read l[0].
      ASSERT_EQ(l.size(), 1u) << c.value;
      EXPECT_EQ(l[0].prio, ANDROID_LOG_DEBUG);
      EXPECT_EQ(l[0].tag, "sarnoviclientsession");
      EXPECT_EQ(l[0].msg, "value=" + std::to_string(c.value));
    } else {
      EXPECT_TRUE(l.empty()) << c.value;
    }
  }
}

TEST(StdoutLines, SiteLineFormat) {
  sarnovi::test::StdoutCapture cap;
  sarnovi::print_site_line("landmark/x.cpp", 337, " too short numSamp: 3999");
  // Leaves text at its nullptr default, so the line ends right after the site number.
  sarnovi::print_site_line("landmark/x.cpp", 171);
  EXPECT_EQ(cap.finish(),
            "FILE:landmark/x.cpp:337 too short numSamp: 3999\nFILE:landmark/x.cpp:171\n");
}

}  // namespace
