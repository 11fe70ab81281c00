// The sessions the Java side holds handles to, and who is inside a call on
// each of them.
//
// A handle is the session's address (sign-extended to 64 bits), as before, but
// the native methods no longer take it on trust: a handle that is not a live
// session (0, finalized, invented) names nothing, and a call on a session that
// another thread is inside of is refused. A finalizer that arrives during such
// a call unregisters the session at once and leaves the freeing to the call in
// progress, when it returns. The bookkeeping is a mutex-guarded map from
// handle to session (split into shards, so that sessions on different threads
// rarely share a lock), taken once per call, and one atomic word per session:
// about 20 ns per call (bench/session_bench, BM_SessionCallGuard).
#pragma once

#include <cstdint>

#include "session/session.h"

namespace sarnovi::jni {

// Creates and registers a session; returns its handle, or 0 when the session
// or its entry cannot be allocated.
int64_t open_session() noexcept;

// Unregisters the session. It is freed now, or by the call in progress when
// that call returns. Returns false (and does nothing) for a handle that is not
// a live session.
bool close_session(int64_t handle) noexcept;

// One call's hold on a live session. Empty when the handle names no live
// session, or when another thread holds the session (two threads driving one
// session at once). Not copyable; lives on the stack of one native method.
class SessionCall {
 public:
  explicit SessionCall(int64_t handle) noexcept;
  ~SessionCall();
  SessionCall(const SessionCall&) = delete;
  SessionCall& operator=(const SessionCall&) = delete;

  explicit operator bool() const { return session_ != nullptr; }
  SarnoviClientSession* operator->() const { return session_; }
  SarnoviClientSession& operator*() const { return *session_; }

  struct Entry;

 private:
  Entry* entry_ = nullptr;
  SarnoviClientSession* session_ = nullptr;
};

}  // namespace sarnovi::jni
