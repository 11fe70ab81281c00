# Sourced by the README commands. `stage NAME COMMAND...` runs one step with
# its whole output in a log file ($SARNOVI_LOG_DIR/NAME.log) and writes one
# line to the terminal: the step's name, ok or FAILED, and the time; a
# test step adds ctest's summary line. A failed step shows the end of its
# log. Each CMake or compiler warning is shown once per run, however many
# builds repeat it.
#
# JOBS (default: the number of cores) is the parallelism of every build and
# test step; it is exported, so the scripts that a stage runs use it too.
JOBS=${JOBS:-$(nproc)}
export JOBS
SARNOVI_LOG_DIR=${SARNOVI_LOG_DIR:-$PWD/logs}
export SARNOVI_LOG_DIR
mkdir -p "$SARNOVI_LOG_DIR"
if [ -z "${SARNOVI_STAGE_RUN:-}" ]; then
  # The outermost command starts the list of warnings already shown.
  export SARNOVI_STAGE_RUN=$$
  : >"$SARNOVI_LOG_DIR/warnings-shown.txt"
fi

# Warnings of a log, one per line: CMake's blocks joined, compiler lines as they are.
_stage_warnings() {
  awk '
    /^CMake Warning/ { w = 1; msg = ""; next }
    # A message ending in ":" goes on after one blank line (a list follows).
    w && /^[[:space:]]*$/ { if (msg ~ /:$/ && !list) { list = 1; next }
                            if (msg != "") print "warning: " msg; w = 0; list = 0; next }
    w { sub(/^[[:space:]]+/, ""); msg = msg (msg == "" ? "" : " ") $0; next }
    / warning: / { print }
  ' "$1"
}

stage() {
  local name=$1
  shift
  local log
  log="$SARNOVI_LOG_DIR/$(printf '%s' "$name" | tr -c 'A-Za-z0-9._-' '-').log"
  local t0=$SECONDS rc=0
  "$@" >"$log" 2>&1 </dev/null || rc=$?
  local secs=$((SECONDS - t0))
  if [ $rc -eq 0 ]; then
    echo "$name: ok (${secs} s)"
  else
    echo "$name: FAILED (exit $rc, ${secs} s; log: $log)"
  fi
  local w
  while IFS= read -r w; do
    if ! grep -Fxq -- "$w" "$SARNOVI_LOG_DIR/warnings-shown.txt"; then
      printf '%s\n' "$w" >>"$SARNOVI_LOG_DIR/warnings-shown.txt"
      echo "  $w"
    fi
  done < <(_stage_warnings "$log")
  # ctest's closing line, on a line of its own.
  grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true
  if [ $rc -ne 0 ]; then
    if grep -q "The following tests FAILED" "$log"; then
      sed -n '/The following tests FAILED/,$p' "$log" | head -40
    else
      tail -n 40 "$log"
    fi
    return $rc
  fi
}
