#!/usr/bin/env bash
# Cross-builds the library and its unit tests for the CPUs the app ships for
# (arm64-v8a: aarch64; armeabi-v7a: 32-bit ARM hard-float) with Debian's cross
# compilers and runs every test under qemu-user. The suite includes the
# cross-CPU check (ctest cross_cpu_digests), which compares the digests of a
# fixed set of outputs with tests/data/cross_cpu_digests.txt, so the same list
# is checked on x86-64, aarch64 and armhf.
# Java, benchmarks and tools are off: they need target packages that the cross
# toolchains do not have.
# Usage: scripts/cross-test.sh [aarch64|armhf]...   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh cross
jobs=${JOBS:-$(nproc)}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(aarch64 armhf)

status=0
for t in "${targets[@]}"; do
  case "$t" in
    aarch64) triple=aarch64-linux-gnu ;;
    armhf) triple=arm-linux-gnueabihf ;;
    *) echo "unknown target $t (aarch64 or armhf)" >&2; exit 2 ;;
  esac
  dir=build-$t
  echo "== cross build $t ($triple), tests under qemu-user =="
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="cmake/$triple.cmake" \
    -DSARNOVI_BUILD_JAVA=OFF -DSARNOVI_BUILD_BENCH=OFF -DSARNOVI_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$dir" -j"$jobs"
  # format_check checks sources, not binaries: the host build runs it.
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" -E '^format_check$' || status=1
done
exit $status
