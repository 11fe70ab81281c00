#!/usr/bin/env bash
# The main job: installs what is needed, builds the library, and runs it on the
# bundled sample (made by the project: music, then a hummed melody, 44.1 kHz stereo).
#  1. the C++ demo writes the sample, conditions and resamples it to 8000 Hz mono,
#     and prints its landmark query and humming records;
#  2. the Java demo drives the same audio through the real JNI, as the app does;
#  3. the desktop tool draws what the queries see.
#
# JOBS (default: the number of cores) sets the build's parallelism; the
# build's output goes to logs/, the terminal gets a line per step.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stage.sh
build=${SARNOVI_BUILD_DIR:-build}
stage "install packages" scripts/install-deps.sh core tools
stage "configure" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSARNOVI_BUILD_JAVA=ON
stage "build" cmake --build "$build" -j"$JOBS" --target sarnovi_demo SarnoviClient sarnovi_java sarnovi
echo "== C++ demo =="
"$build/tools/sarnovi_demo"
echo
SARNOVI_SKIP_DEPS=1 SARNOVI_SKIP_BUILD=1 SARNOVI_BUILD_DIR="$build" \
  scripts/java-demo.sh "$build/sarnovi_sample.wav"
echo
"$build/tools/sarnovi/sarnovi" plot "$build/sarnovi_sample.wav" -o "$build/sarnovi_sample.png"
echo "picture     $PWD/$build/sarnovi_sample.png"
