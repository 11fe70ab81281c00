// The live-session registry behind the JNI handles: stale and invented handles
// name nothing, a second call on one session is refused, and a finalizer during
// a call frees the session only when the call returns. The threaded cases carry
// the label "concurrency", so scripts/tsan-test.sh runs them under TSan; under
// ASan a session freed under a call, or freed twice, is a report.
#include "jni/live_sessions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using sarnovi::jni::close_session;
using sarnovi::jni::open_session;
using sarnovi::jni::SessionCall;

TEST(LiveSessions, OnlyLiveHandlesNameASession) {
  const int64_t h = open_session();
  ASSERT_NE(h, 0);
  {
    SessionCall c(h);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->mType, 1) << "a new session";
    EXPECT_EQ(static_cast<int64_t>(reinterpret_cast<intptr_t>(&*c)), h)
        << "the handle is the session's address";
  }
  EXPECT_TRUE(close_session(h));
  EXPECT_FALSE(close_session(h)) << "a second finalizer does nothing";
  EXPECT_FALSE(SessionCall(h));
  for (int64_t invented :
       {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{4096}, h + 8, INT64_MAX, INT64_MIN}) {
    EXPECT_FALSE(SessionCall(invented)) << invented;
    EXPECT_FALSE(close_session(invented)) << invented;
  }
}

TEST(LiveSessions, ASecondCallOnOneSessionIsRefused) {
  const int64_t h = open_session();
  {
    SessionCall first(h);
    ASSERT_TRUE(first);
    EXPECT_FALSE(SessionCall(h)) << "while the first call holds the session";
  }
  EXPECT_TRUE(SessionCall(h)) << "free again once the first call has returned";
  EXPECT_TRUE(close_session(h));
}

TEST(LiveSessions, FinalizerDuringACallFreesAfterIt) {
  const int64_t h = open_session();
  {
    SessionCall call(h);
    ASSERT_TRUE(call);
    EXPECT_TRUE(close_session(h));
    EXPECT_FALSE(SessionCall(h)) << "unregistered at once";
    EXPECT_FALSE(close_session(h));
    // The session is still this call's: a read or write here after a free is an ASan report.
    int16_t pcm[2048] = {};
    EXPECT_EQ(call->resume(pcm, 2048), 0);
    EXPECT_EQ(call->mWavLen, 2048);
  }  // freed here; LeakSanitizer reports it if not
}

// Many threads try to drive one session at once; a call that gets in is alone
// in it (TSan sees the plain writes), and every counted call left its mark.
TEST(LiveSessionsThreads, OneCallAtATimeWhateverTheThreads) {
  const int64_t h = open_session();
  std::atomic<int> accepted{0}, refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        SessionCall c(h);
        if (!c) {
          refused.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        ++c->mWavLen;  // not atomic: two holders at once would be a data race
        accepted.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (auto& t : threads) t.join();
  SessionCall c(h);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->mWavLen, accepted.load());
  EXPECT_EQ(accepted.load() + refused.load(), 8 * 20000);
  EXPECT_GT(accepted.load(), 0);
}

// A finalizer from another thread while calls are in flight: each session is
// freed exactly once, never under a call (ASan and TSan check it).
TEST(LiveSessionsThreads, FinalizerRacesCalls) {
  for (int round = 0; round < 200; ++round) {
    const int64_t h = open_session();
    std::atomic<bool> go{false};
    std::atomic<int> after_close{0};
    std::atomic<bool> closed{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
      callers.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
          const bool was_closed = closed.load();
          SessionCall c(h);
          if (c) {
            int16_t pcm[64] = {};
            c->resume(pcm, 64);
            c->mWavLen = 0;  // keep room in the take
            if (was_closed) after_close.fetch_add(1);
          }
        }
      });
    }
    go.store(true);
    for (int i = 0; i < round % 50; ++i) std::this_thread::yield();
    EXPECT_TRUE(close_session(h));
    closed.store(true);
    for (auto& t : callers) t.join();
    EXPECT_EQ(after_close.load(), 0) << "no call gets in once the finalizer has returned";
    EXPECT_FALSE(close_session(h));
  }
}

}  // namespace
