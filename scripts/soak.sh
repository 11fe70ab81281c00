#!/usr/bin/env bash
# Memory soak: 10,000 sessions created, driven and destroyed and 10,000
# one-shot calls in an ASan build (LeakSanitizer reports any leak at exit, and
# the program fails when results change or peak memory grows), then the peak
# heap of single calls in the release build.
# Usage: scripts/soak.sh [sessions] [one-shot calls]     (default 10000 10000)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
sessions=${1:-10000}
calls=${2:-10000}

echo "== soak: $sessions sessions, $calls one-shot calls (clang ASan+UBSan, LeakSanitizer) =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DSANITIZE=address,undefined -DSARNOVI_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs" --target soak
start=$(date +%s)
ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}" build-asan/tests/stress/soak "$sessions" "$calls"
echo "soak: no leak reported, $(($(date +%s) - start)) s"

echo "== peak heap of single calls (release build) =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs" --target heap_peak
build/tests/stress/heap_peak
