// Compiled with pcm's include path: library code cannot reach tests/, so this fails.
#include "tests/support/synth.h"
