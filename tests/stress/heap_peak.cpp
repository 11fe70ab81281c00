// Peak heap of single calls, counted by replacing the global operator new
// and delete (every allocation of the library goes through them):
//   - one gen_nice_matrix call on 15 s of music-like audio;
//   - one full humming session (type 0, 15 s of hummed phrases in 4096-sample
//     blocks, stop, both queries), the session object itself included;
//   - sizeof(SarnoviClientSession).
// Built only without sanitizers (they bring their own operator new).
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "landmark/landmark.h"
#include "session/session.h"
#include "tests/support/synth.h"

namespace {

size_t g_now = 0, g_peak = 0;
bool g_count = false;

void* take(size_t n) {
  // A header in front of each block keeps its size for delete.
  void* p = std::malloc(n + 16);
  if (!p) return nullptr;
  *static_cast<size_t*>(p) = n;
  if (g_count) {
    g_now += n;
    if (g_now > g_peak) g_peak = g_now;
  }
  return static_cast<char*>(p) + 16;
}

void give(void* p) {
  if (!p) return;
  char* b = static_cast<char*>(p) - 16;
  if (g_count) g_now -= *reinterpret_cast<size_t*>(b);
  std::free(b);
}

void start() {
  g_now = g_peak = 0;
  g_count = true;
}

size_t stop() {
  g_count = false;
  return g_peak;
}

}  // namespace

void* operator new(size_t n) {
  void* p = take(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n) {
  void* p = take(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return take(n); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, size_t) noexcept { give(p); }
void operator delete[](void* p, size_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }

int main() {
  std::vector<int16_t> music = sarnovi::synth::music_like(15.0, 8000.0, 11);
  sarnovi::synth::HumOptions o;
  std::vector<int16_t> hum = sarnovi::synth::hummed_melody(sarnovi::synth::default_melody(), o).pcm;
  hum.resize(120000, 0);

  start();
  char* print = nullptr;
  setting_t_ st = default_setting;
  int n = gen_nice_matrix(music.data(), static_cast<int>(music.size()), print, st);
  delete[] print;
  const size_t print_peak = stop();

  start();
  auto* s = new SarnoviClientSession();
  s->mType = 0;
  for (size_t at = 0; at < hum.size(); at += 4096)
    s->resume(hum.data() + at, static_cast<int>(std::min<size_t>(4096, hum.size() - at)));
  s->stop();
  char* out = nullptr;
  int len = 0;
  int q = s->getQbhFp(out, len);
  delete[] out;
  out = nullptr;
  int e = s->getExtFp(out, len, 0);
  delete[] out;
  delete s;
  const size_t session_peak = stop();

  std::printf("peak heap, gen_nice_matrix on 15 s: %zu bytes (print %d bytes)\n", print_peak, n);
  std::printf("peak heap, full humming session of 15 s: %zu bytes (records %s, print %s)\n",
              session_peak, q == 0 ? "yes" : "no", e == 0 ? "yes" : "no");
  std::printf("sizeof(SarnoviClientSession): %zu bytes\n", sizeof(SarnoviClientSession));
  return 0;
}
