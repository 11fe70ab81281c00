#!/usr/bin/env bash
# Line coverage that each fuzz target's corpus reaches: builds the replay
# programs with clang's source-based coverage, replays the seeds, the
# regression inputs and the fuzzer's corpus (build-fuzz/corpus/<target>/),
# and prints llvm-cov's line coverage of the sources the target is for.
# Usage: fuzz/coverage.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-4}
dir=build-cov
flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DSARNOVI_BUILD_BENCH=OFF -DSARNOVI_BUILD_TOOLS=OFF \
  -DSARNOVI_BUILD_JAVA=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do t=$(basename "$f" .cpp); targets+=("${t#fuzz_}"); done
fi
# shellcheck disable=SC2046
cmake --build "$dir" -j"$jobs" --target $(printf 'fuzz_%s_replay ' "${targets[@]}")

# The sources each target is for.
sources() {
  case "$1" in
    gen_nice_matrix) echo landmark/*.cpp ;;
    conditioning) echo pcm/chain.cpp pcm/byte_order.cpp pcm/downmix.cpp pcm/level.cpp \
                       pcm/silence_trim.cpp pcm/rate_convert.cpp ;;
    converter) echo pcm/converter.cpp ;;
    session) echo session/session.cpp session/scheduler.cpp jni/sarnovi_jni.cpp ;;
    pitch) echo humming/pitch.cpp humming/pitch_acf.cpp ;;
    cipher) echo crypto/ice.cpp crypto/hex.cpp ;;
    split_fd) echo jni/sarnovi_jni.cpp ;;
    md5_sig) echo crypto/md5.cpp crypto/sig.cpp ;;
  esac
}

# For targets that reach only part of a file: the functions to show.
functions() {
  case "$1" in
    split_fd) echo 'split_1fd|record_frame' ;;
  esac
}

for t in "${targets[@]}"; do
  exe=$dir/fuzz/fuzz_${t}_replay
  prof=$dir/cov_$t
  rm -rf "$prof"; mkdir -p "$prof"
  LLVM_PROFILE_FILE="$prof/%p.profraw" "$exe" fuzz/seeds/"$t" fuzz/regressions/"$t" \
    build-fuzz/corpus/"$t" >/dev/null 2>&1 || true
  llvm-profdata-14 merge -sparse "$prof"/*.profraw -o "$prof/merged.profdata"
  # shellcheck disable=SC2046
  # The build maps source paths relative to the project root (-ffile-prefix-map).
  eq=-path-equivalence="$dir,$PWD"
  srcs=()
  for f in $(sources "$t"); do srcs+=("$PWD/$f"); done
  line=$(llvm-cov-14 report "$exe" -instr-profile="$prof/merged.profdata" "$eq" "${srcs[@]}" |
    tail -1)
  echo "$t: $(ls build-fuzz/corpus/"$t" 2>/dev/null | wc -l) corpus inputs"
  echo "  TOTAL regions missed %, functions missed %, lines missed %, branches missed %:"
  echo "  ${line#TOTAL}"
  if [ -n "$(functions "$t")" ]; then
    llvm-cov-14 report "$exe" -instr-profile="$prof/merged.profdata" "$eq" -show-functions \
      "${srcs[@]}" | grep -E "$(functions "$t")" | awk '{print "  " substr($1, 1, 50) " regions " $2 ", missed " $3 " (" $4 ")"}'
  fi
done
