// Many threads at once: 16 threads each drive recording sessions end to end
// (landmark and humming queries) while 4 threads make one-shot calls (print,
// resample, encrypt, decrypt, sign) and one thread keeps toggling the log
// switch. Every result must equal the single-threaded run of the same work:
// sessions share nothing but constant tables and the switch, and the switch
// changes only which log lines are written. Run under TSan by
// scripts/tsan-test.sh (ctest label "concurrency").
#include <android/log.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/base.h"
#include "tests/stress/workload.h"

namespace {

using sarnovi::stress::OneShot;

std::atomic<long> g_lines{0};
std::atomic<long> g_bad_lines{0};

// Counts lines and checks their priority and tag, from any thread.
void count_line(const __android_logger_data* d, const char*) {
  g_lines.fetch_add(1, std::memory_order_relaxed);
  if (d->priority != ANDROID_LOG_DEBUG || !d->tag || std::strcmp(d->tag, "sarnoviclientsession"))
    g_bad_lines.fetch_add(1, std::memory_order_relaxed);
}

constexpr int kSessionThreads = 16;
constexpr int kSessionsPerThread = 2;
constexpr int kOneShotThreads = 4;
constexpr int kOneShotRounds = 2;
constexpr int kTakes = 4;
constexpr double kTakeSeconds = 6.0;

TEST(ConcurrencyStress, SessionsAndOneShotCallsMatchSingleThreadedRuns) {
  const std::vector<sarnovi::stress::Take> takes =
      sarnovi::stress::make_takes(kTakes, kTakeSeconds);
  const int kinds = static_cast<int>(OneShot::kCount);

  // The reference: the same work, one call after the other, logging off.
  set_is_log(0);
  std::vector<std::string> want_session, want_shot;
  for (const auto& t : takes) want_session.push_back(sarnovi::stress::run_session(t));
  for (int k = 0; k < kinds; ++k) want_shot.push_back(sarnovi::stress::run_one_shot(OneShot(k)));
  for (const auto& w : want_shot) ASSERT_GT(w.size(), 2u);

  __android_log_set_logger(count_line);
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  std::atomic<int> workers_left{kSessionThreads + kOneShotThreads};
  std::atomic<int> mismatches{0};
  std::mutex mu;
  std::vector<std::string> failures;
  auto fail = [&](const std::string& what) {
    mismatches.fetch_add(1);
    std::lock_guard<std::mutex> lk(mu);
    failures.push_back(what);
  };

  std::vector<std::thread> threads;
  for (int i = 0; i < kSessionThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < kSessionsPerThread; ++j) {
        const int t = (i + j) % kTakes;
        if (sarnovi::stress::run_session(takes[t]) != want_session[t])
          fail("session thread " + std::to_string(i) + " take " + std::to_string(t));
      }
      workers_left.fetch_sub(1);
    });
  }
  for (int i = 0; i < kOneShotThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int r = 0; r < kOneShotRounds; ++r)
        for (int k = 0; k < kinds; ++k) {
          const int kind = (k + i) % kinds;  // each thread in a different order
          if (sarnovi::stress::run_one_shot(OneShot(kind)) != want_shot[kind])
            fail("one-shot thread " + std::to_string(i) + " kind " + std::to_string(kind));
        }
      workers_left.fetch_sub(1);
    });
  }
  long toggles = 0;
  threads.emplace_back([&] {
    static const int kValues[] = {1, 0, -1, 0, 2, 0};
    while (workers_left.load() > 0) {
      set_is_log(kValues[toggles % 6]);
      ++toggles;
      std::this_thread::yield();
    }
    set_is_log(0);
  });
  for (auto& th : threads) th.join();
  __android_log_set_logger(__android_log_stderr_logger);
  __android_log_set_minimum_priority(ANDROID_LOG_DEFAULT);

  EXPECT_EQ(mismatches.load(), 0) << (failures.empty() ? "" : failures.front());
  EXPECT_EQ(g_bad_lines.load(), 0) << "a line with another priority or tag";
  EXPECT_GT(toggles, 10);
  EXPECT_GT(g_lines.load(), 0) << "the switch was never on while a call ran";
}

}  // namespace
