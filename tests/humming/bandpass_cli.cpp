// Prints the tracker's band-pass coefficients, one "b a" pair per line, for
// bandpass_freqz.py.
#include <cstdio>

#include "humming/humming.h"

int main() {
  pitch_t* p = pitch_create(8000.0f, 10.0f);
  if (!p) return 1;
  for (int k = 0; k < 9; ++k) std::printf("%.17g %.17g\n", p->filter->b[k], p->filter->a[k]);
  pitch_destroy(p);
  return 0;
}
