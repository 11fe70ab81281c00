// Soak: creates, drives and destroys many sessions and makes many one-shot
// calls, checking after each that the result equals the first run of the
// same work, and that the process's peak memory stays flat: the peak
// resident size after the whole run may exceed the one after the first tenth
// by at most 8 MB (the third argument). Run in an ASan build, LeakSanitizer reports any leak when
// the program exits (exit status non-zero).
//
//   soak [sessions] [one-shot calls] [allowed growth in kB, -1: no check]
//   defaults 10000 10000 8192. Under qemu-user the resident size is the
//   emulator's, whose code cache grows with the run: cross builds pass -1.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/stress/workload.h"

namespace {

// Peak resident set size so far, in kB (VmHWM).
long peak_rss_kb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  const long sessions = argc > 1 ? std::atol(argv[1]) : 10000;
  const long calls = argc > 2 ? std::atol(argv[2]) : 10000;
  const long growth_kb = argc > 3 ? std::atol(argv[3]) : 8192;
  using sarnovi::stress::OneShot;
  // Short takes keep 10,000 sessions within minutes under ASan; each still
  // makes a print and runs the final scheduler pass in stop, and every
  // fourth take (4 s) also runs a pass during resume.
  auto takes = sarnovi::stress::make_takes(4, 1.5);
  takes[0] = sarnovi::stress::make_takes(1, 4.0)[0];
  std::vector<std::string> want_session, want_shot;
  for (const auto& t : takes) want_session.push_back(sarnovi::stress::run_session(t));
  const int kinds = static_cast<int>(OneShot::kCount);
  for (int k = 0; k < kinds; ++k) want_shot.push_back(sarnovi::stress::run_one_shot(OneShot(k)));

  long bad = 0, peak_tenth = -1;
  const long total = sessions > calls ? sessions : calls;
  for (long i = 0; i < total; ++i) {
    if (i < sessions &&
        sarnovi::stress::run_session(takes[i % takes.size()]) != want_session[i % takes.size()])
      ++bad;
    if (i < calls && sarnovi::stress::run_one_shot(OneShot(i % kinds)) != want_shot[i % kinds])
      ++bad;
    if (i + 1 == (total + 9) / 10) peak_tenth = peak_rss_kb();
  }
  const long peak_end = peak_rss_kb();
  std::printf("soak: %ld sessions, %ld one-shot calls, %ld results differ\n", sessions, calls, bad);
  std::printf("soak: peak RSS after the first tenth %ld kB, at the end %ld kB\n", peak_tenth,
              peak_end);
  if (bad) return 1;
  if (growth_kb >= 0 && peak_tenth > 0 && peak_end > peak_tenth + growth_kb) {
    std::printf("soak: peak memory grew by %ld kB\n", peak_end - peak_tenth);
    return 1;
  }
  return 0;
}
