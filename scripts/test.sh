#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test twice: a release
# build with g++, and an ASan+UBSan build with clang.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

echo "== release build (g++) =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
  -DSARNOVI_BUILD_PYTHON=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== ASan+UBSan build (clang) =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DSANITIZE=address,undefined -DSARNOVI_BUILD_BENCH=OFF \
  -DSARNOVI_BUILD_PYTHON=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j"$jobs"

# Reliability: concurrency under TSan, a short run of every fuzz target, and
# the unit tests and cross-CPU digests on aarch64 and armhf under qemu-user.
scripts/tsan-test.sh
scripts/fuzz-smoke.sh 5
scripts/cross-test.sh
