// The AVX2 build of peak picking's row loops (x86-64 only, compiled with
// -mavx2); peak_rows.h's peak_row_ops() picks it where the CPU has AVX2.
#define PEAK_ROWS_NS avx2
#include "landmark/peak_rows_impl.h"
