// The AVX2 build of the level stages' sample loops (x86-64 only, compiled
// with -mavx2); level_rows.h's level_ops() picks it where the CPU has AVX2.
#define LEVEL_ROWS_NS avx2
#include "pcm/level_rows_impl.h"
