// Reads frames "n m v0 .. v(n-1)" from standard input and writes the
// rfft_fix output of each frame as one line. Driven by rfft_oracle.py.
#include <cstdio>
#include <vector>

#include "landmark/landmark.h"

int main() {
  int n = 0, m = 0;
  while (std::scanf("%d %d", &n, &m) == 2) {
    if (n < 1 || n > 2048) return 2;
    std::vector<int32_t> x(n);
    for (int i = 0; i < n; ++i)
      if (std::scanf("%d", &x[i]) != 1) return 2;
    rfft_fix(x.data(), n, m);
    for (int i = 0; i < n; ++i) std::printf(i ? " %d" : "%d", x[i]);
    std::printf("\n");
  }
  return 0;
}
