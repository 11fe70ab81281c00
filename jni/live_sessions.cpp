#include "jni/live_sessions.h"

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>

namespace sarnovi::jni {

struct SessionCall::Entry {
  static constexpr uint32_t kBusy = 1;    // a call holds the session
  static constexpr uint32_t kClosed = 2;  // finalized: whoever clears the last bit frees it
  SarnoviClientSession session;
  std::atomic<uint32_t> state{0};
};

namespace {

using Entry = SessionCall::Entry;

// Sessions on different threads take different locks most of the time: the
// map is split by handle into shards of their own.
constexpr int kShards = 16;

struct alignas(64) Shard {
  std::mutex mu;
  std::unordered_map<int64_t, Entry*> live;
};

// Made on first use, under the runtime's guard for function-local statics,
// and never destroyed: a Java thread may still call in while the process exits.
Shard& shard(int64_t handle) {
  static Shard* shards = new Shard[kShards];
  // Sessions are large heap blocks: bits above the allocator's alignment vary.
  const auto u = static_cast<uint64_t>(handle);
  return shards[((u >> 4) ^ (u >> 12) ^ (u >> 20)) % kShards];
}

int64_t handle_of(Entry* e) {
  // The session's address, sign-extended on 32-bit CPUs.
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(&e->session));
}

}  // namespace

int64_t open_session() noexcept {
  Entry* e = new (std::nothrow) Entry;
  if (e == nullptr) return 0;
  const int64_t h = handle_of(e);
  try {
    Shard& r = shard(h);
    std::lock_guard<std::mutex> lock(r.mu);
    r.live.emplace(h, e);
  } catch (...) {
    delete e;  // the map's node (or the registry itself) could not be allocated
    return 0;
  }
  return h;
}

bool close_session(int64_t handle) noexcept {
  if (handle == 0) return false;
  Entry* e = nullptr;
  uint32_t old = 0;
  try {
    Shard& r = shard(handle);
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.live.find(handle);
    if (it == r.live.end()) return false;
    e = it->second;
    r.live.erase(it);
    old = e->state.fetch_or(Entry::kClosed, std::memory_order_acq_rel);
  } catch (...) {
    return false;
  }
  if ((old & Entry::kBusy) == 0) delete e;
  return true;
}

SessionCall::SessionCall(int64_t handle) noexcept {
  if (handle == 0) return;
  try {
    Shard& r = shard(handle);
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.live.find(handle);
    if (it == r.live.end()) return;
    uint32_t idle = 0;
    if (!it->second->state.compare_exchange_strong(idle, Entry::kBusy, std::memory_order_acquire))
      return;
    entry_ = it->second;
    session_ = &entry_->session;
  } catch (...) {
    entry_ = nullptr;
    session_ = nullptr;
  }
}

SessionCall::~SessionCall() {
  if (entry_ == nullptr) return;
  const uint32_t old = entry_->state.fetch_and(~Entry::kBusy, std::memory_order_acq_rel);
  if ((old & Entry::kClosed) != 0) delete entry_;
}

}  // namespace sarnovi::jni
