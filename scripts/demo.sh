#!/usr/bin/env bash
# The main job: installs what is needed, builds the library, and runs it on the
# bundled sample (made by the project: music, then a hummed melody, 44.1 kHz stereo).
#  1. the C++ demo writes the sample, conditions and resamples it to 8000 Hz mono,
#     and prints its landmark query and humming records;
#  2. the Java demo drives the same audio through the real JNI, as the app does;
#  3. the desktop tool draws what the queries see.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${SARNOVI_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSARNOVI_BUILD_JAVA=ON >/dev/null
cmake --build "$build" --target sarnovi_demo SarnoviClient sarnovi_java sarnovi
echo "== C++ demo =="
"$build/tools/sarnovi_demo"
echo
SARNOVI_SKIP_DEPS=1 SARNOVI_BUILD_DIR="$build" scripts/java-demo.sh "$build/sarnovi_sample.wav"
echo
"$build/tools/sarnovi/sarnovi" plot "$build/sarnovi_sample.wav" -o "$build/sarnovi_sample.png"
echo "picture     $PWD/$build/sarnovi_sample.png"
