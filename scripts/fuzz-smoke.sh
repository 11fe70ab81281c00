#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan, fuzz/) and runs each one
# for a few seconds, starting from its seeds (fuzz/seeds/<target>/) and the
# inputs of past crashes (fuzz/regressions/<target>/). Crashes go to
# build-fuzz/crashes/. Any crash, leak, sanitizer report or time-out fails
# the run. Runs of 60 s or more keep what they find in build-fuzz/corpus/
# <target>/ and start from it next time; shorter runs start from the seeds only.
#
# Usage: scripts/fuzz-smoke.sh [seconds per target (default 5)] [target...]
# A long run of one target: scripts/fuzz-smoke.sh 600 session
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-5}
shift || true
jobs=${JOBS:-$(nproc)}
dir=build-fuzz
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DSANITIZE=address,undefined -DSARNOVI_FUZZ=ON \
  -DSARNOVI_BUILD_TESTS=OFF -DSARNOVI_BUILD_BENCH=OFF -DSARNOVI_BUILD_TOOLS=OFF \
  -DSARNOVI_BUILD_JAVA=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do
    t=$(basename "$f" .cpp)
    targets+=("${t#fuzz_}")
  done
fi
cmake --build "$dir" -j"$jobs" --target "${targets[@]/#/fuzz_}"

# Inputs large enough for the entry points that need seconds of audio.
max_len() {
  case "$1" in
    gen_nice_matrix | session) echo 65536 ;;
    conditioning | converter | pitch) echo 32768 ;;
    *) echo 4096 ;;
  esac
}

export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
status=0
for t in "${targets[@]}"; do
  if [ "$secs" -ge 60 ]; then
    corpus=$dir/corpus/$t
  else
    corpus=$dir/corpus-smoke/$t
    rm -rf "$corpus"
  fi
  mkdir -p "$corpus" "$dir/crashes" "fuzz/seeds/$t"
  echo "== fuzz $t for ${secs}s =="
  # stdout carries the library's own failure lines; keep them out of the log.
  if ! "$dir/fuzz/fuzz_$t" -max_total_time="$secs" -timeout=25 -rss_limit_mb=3072 \
      -max_len="$(max_len "$t")" -print_final_stats=1 -artifact_prefix="$dir/crashes/$t-" \
      "$corpus" "fuzz/seeds/$t" $( [ -d "fuzz/regressions/$t" ] && echo "fuzz/regressions/$t" ) \
      >"$dir/fuzz_$t.stdout" 2>"$dir/fuzz_$t.log"; then
    echo "fuzz_$t FAILED; see $dir/fuzz_$t.log"
    grep -E "ERROR|SUMMARY|runtime error|Test unit written" "$dir/fuzz_$t.log" | head -20 || true
    status=1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb|cov: " "$dir/fuzz_$t.log" | tail -3 || true
done
exit $status
