#!/usr/bin/env bash
# ThreadSanitizer build (clang) that runs the tests labelled "concurrency":
# the native stress test of sessions and one-shot calls on many threads, and
# any other test that carries the label. The JVM test is off: TSan does not
# work inside the JVM.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
echo "== TSan build (clang), concurrency tests =="
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DSANITIZE=thread -DSARNOVI_BUILD_BENCH=OFF -DSARNOVI_BUILD_JAVA=OFF \
  -DSARNOVI_BUILD_TOOLS=OFF >/dev/null
# Only the programs of the labelled tests: other test programs replace the
# global operator new for fault injection, which the TSan runtime also defines.
cmake --build build-tsan -j"$jobs" --target ${TSAN_TARGETS:-stress_tests live_sessions_tests}
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir build-tsan -L concurrency --no-tests=error --output-on-failure -j"$jobs"
