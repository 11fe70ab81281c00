/*
 * Replaces the global new and delete with versions that put a tagged header before each block.
 * While armed, allocate counts attempts and can refuse one; release reads the tag to decide
 * whether the block counts as live. The counters are atomics shared by all threads.
 */
#include "tests/support/alloc_fault.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Every block carries a 16-byte header (keeps new's alignment) that records
// whether it was allocated inside the window.
constexpr std::size_t kHeader = 16;
constexpr uint32_t kMagicIn = 0x51a7f00d;
constexpr uint32_t kMagicOut = 0x0b5e55ed;

std::atomic<bool> g_armed{false};
std::atomic<long> g_attempts{0};
std::atomic<long> g_fail_at{0};
std::atomic<bool> g_failed{false};
std::atomic<long> g_live{0};

// Returns null both for the injected failure and when malloc fails; the callers turn that into an
// exception or pass it on.
void* allocate(std::size_t n) {
  bool in = g_armed.load();
  if (in) {
    long a = ++g_attempts;
    // Equality makes the failure happen once: after arm(3) the third attempt fails and the fourth
    // goes through. Attempts start at 1, so 0 never matches.
    if (a == g_fail_at.load()) {
      g_failed = true;
      return nullptr;
    }
  }
  auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
  if (!p) return nullptr;
  *reinterpret_cast<uint32_t*>(p) = in ? kMagicIn : kMagicOut;
  if (in) ++g_live;
  return p + kHeader;
}

// The tag decides, not g_armed, so a block from the window still lowers g_live when freed after
// disarm.
void release(void* q) {
  if (!q) return;
  auto* p = static_cast<unsigned char*>(q) - kHeader;
  if (*reinterpret_cast<uint32_t*>(p) == kMagicIn) --g_live;
  std::free(p);
}

}  // namespace

namespace sarnovi::alloc_fault {
// The window opens last, so that counting starts from the reset values.
void arm(long fail_at) {
  g_attempts = 0;
  g_failed = false;
  g_live = 0;
  g_fail_at = fail_at;
  g_armed = true;
}
void disarm() { g_armed = false; }
long attempts() { return g_attempts.load(); }
bool failed() { return g_failed.load(); }
long live() { return g_live.load(); }
}  // namespace sarnovi::alloc_fault

void* operator new(std::size_t n) {
  void* p = allocate(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) {
  void* p = allocate(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
// Every delete form must go through release, since the pointer lies 16 bytes past the one malloc
// returned.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
