#!/usr/bin/env bash
# End-to-end Java demo through the real JNI: builds libSarnoviClient.so and the Java classes,
# then runs com.zelvaron.musicclient.demo.Demo on the bundled sample (build/sarnovi_sample.wav,
# written by tools/demo's sarnovi_demo when missing) or on the audio file given as the first
# argument (a WAV file, or raw PCM with RATE and CHANNELS as second and third argument).
#
# The payload key is a setting, never part of the sources: SARNOVI_DEMO_KEY (hex) or
# SARNOVI_DEMO_KEY_FILE (a file of hex text). Without either, a random demo key is created
# once in build/demo-key.hex (mode 600).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${SARNOVI_SKIP_DEPS:-0}" = 1 ] || scripts/install-deps.sh core
build=${SARNOVI_BUILD_DIR:-build}
if [ "${SARNOVI_SKIP_BUILD:-0}" != 1 ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSARNOVI_BUILD_JAVA=ON >/dev/null
  cmake --build "$build" -j"${JOBS:-$(nproc)}" --target SarnoviClient sarnovi_java sarnovi_demo
fi

sample=${1:-${SARNOVI_SAMPLE:-}}
if [ -z "$sample" ]; then
  sample="$build/sarnovi_sample.wav"
  [ -f "$sample" ] || "$build/tools/sarnovi_demo" >/dev/null
fi
[ -f "$sample" ] || { echo "java-demo: no audio file: $sample" >&2; exit 1; }

if [ -z "${SARNOVI_DEMO_KEY:-}" ] && [ -z "${SARNOVI_DEMO_KEY_FILE:-}" ]; then
  keyfile="$build/demo-key.hex"
  if [ ! -s "$keyfile" ]; then
    (umask 077 && od -An -tx1 -N16 /dev/urandom | tr -d ' \n' >"$keyfile")
  fi
  export SARNOVI_DEMO_KEY_FILE="$keyfile"
fi

exec java -Xcheck:jni -Dsarnovi.library="$PWD/$build/jni/libSarnoviClient.so" \
  -cp "$build/java/sarnovi-client.jar" com.zelvaron.musicclient.demo.Demo "$sample" "${@:2}"
