#!/usr/bin/env bash
# Peak memory and time of the sarnovi tool on long inputs: the first and the
# last 15 s of a long WAV, MP3 and M4A, and a whole-file resample, each as
# maximum resident size (GNU time), next to `sarnovi --version` alone.
#
# bench/tool_memory.sh [BUILD_DIR] [SECONDS]     (defaults: build, 7200)
# The inputs (SECONDS of 44.1 kHz stereo; 1.27 GB of WAV for two hours) are
# made with sox and ffmpeg in $TMPDIR and removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
secs=${2:-7200}
tool=$build/tools/sarnovi/sarnovi
work=$(mktemp -d "${TMPDIR:-/tmp}/sarnovi-mem.XXXXXX")
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/long.wav" synth "$secs" pluck C3 pluck E3 tremolo 3 40
ffmpeg -nostdin -v error -threads "${JOBS:-2}" -i "$work/long.wav" -c:a libmp3lame -b:a 128k "$work/long.mp3"
ffmpeg -nostdin -v error -threads "${JOBS:-2}" -i "$work/long.wav" -c:a aac -b:a 128k "$work/long.m4a"
measure() {
  local what=$1
  shift
  /usr/bin/time -f "$what: %M KB max RSS, %e s" "$@" >/dev/null 2>"$work/time.txt" || true
  tail -1 "$work/time.txt"
}
measure "sarnovi --version" "$tool" --version
for f in wav mp3 m4a; do
  measure "print $f (first 15 s)" "$tool" print -q "$work/long.$f" -o "$work/p"
  measure "print $f --from-end" "$tool" print -q --from-end "$work/long.$f" -o "$work/p"
done
measure "resample wav (whole file)" "$tool" resample -q "$work/long.wav" -o "$work/r.wav"
