#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test: a release build
# with g++ (and its Debian packages installed into a clean root), an
# ASan+UBSan build with clang (both with the Python package and its pytest
# suite; the release one also installs it with pip), a TSan build of the concurrency tests, a short
# fuzz run per target, and the test suite on aarch64 and armhf under qemu.
#
# JOBS (default: the number of cores) sets the parallelism of every step.
# Each step's output goes to logs/STEP.log; the terminal gets a line per step.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stage.sh
echo "scripts/test.sh: JOBS=$JOBS, logs in $SARNOVI_LOG_DIR"

stage "install packages" scripts/install-deps.sh all

stage "configure release (g++)" cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DCMAKE_INSTALL_PREFIX=/usr \
  -DSARNOVI_BUILD_PYTHON=ON
stage "build release" cmake --build build -j"$JOBS"
stage "test release" ctest --test-dir build --output-on-failure -j"$JOBS"
stage "Debian packages in a clean root" scripts/deb-test.sh build

stage "configure ASan+UBSan (clang)" cmake -S . -B build-asan -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DSANITIZE=address,undefined -DSARNOVI_BUILD_BENCH=OFF -DSARNOVI_BUILD_PYTHON=ON
stage "build ASan+UBSan" cmake --build build-asan -j"$JOBS"
stage "test ASan+UBSan" env ASAN_OPTIONS=detect_leaks=1 \
  ctest --test-dir build-asan --output-on-failure -j"$JOBS"

# Reliability: concurrency under TSan, a short run of every fuzz target, and
# the unit tests and cross-CPU digests on aarch64 and armhf under qemu-user.
stage "TSan build and concurrency tests" scripts/tsan-test.sh
stage "fuzz smoke (5 s per target)" scripts/fuzz-smoke.sh 5
stage "cross aarch64 under qemu" scripts/cross-test.sh aarch64
stage "cross armhf under qemu" scripts/cross-test.sh armhf
echo "scripts/test.sh: every step passed"
