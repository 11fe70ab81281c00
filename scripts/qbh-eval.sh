#!/usr/bin/env bash
# The humming evaluation: melodies as MIDI files, synthetic hummed queries in
# four conditions, their humming records made by sessions (`sarnovi hum`),
# the melodies indexed (`sarnovi melody add`) and the report (`sarnovi eval
# --kind humming`).
#   scripts/qbh-eval.sh BUILD_DIR OUT_DIR [decoy melodies, default 0]
# Needs abcmidi, python3-mido, numpy and scipy (scripts/install-deps.sh).
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
extra=${3:-0}
jobs=${JOBS:-4}
here=$(cd "$(dirname "$0")/.." && pwd)
sarnovi=$build/tools/sarnovi/sarnovi
mkdir -p "$out"
out=$(cd "$out" && pwd)
/usr/bin/python3 "$here/tools/qbh/make_melodies.py" "$out/melodies" --decoys "$extra"
/usr/bin/python3 "$here/tools/qbh/synth_hums.py" "$out/melodies" "$out/set" --jobs "$jobs"
for c in clean snr20 snr10 phone; do
  mkdir -p "$out/set/hums/$c"
  "$sarnovi" hum "$out/set/queries/$c/" -o "$out/set/hums/$c/" -j "$jobs" -q || true
done
# A voice of which the session made no record stays in the list as its audio:
# the report counts it as a miss and says why.
awk -F'\t' -v OFS='\t' -v d="$out/set" '!/^#/ { f = d "/" $1; if (system("test -e \"" f "\"") != 0) {
  sub(/^hums\//, "queries/", $1); sub(/\.hum$/, ".wav", $1) } } { print }' \
  "$out/set/queries.tsv" > "$out/set/queries.tsv.new"
mv "$out/set/queries.tsv.new" "$out/set/queries.tsv"
rm -f "$out/melodies.idx"*
(cd "$out/melodies" && "$sarnovi" melody add "$out/melodies.idx" -- *.mid >/dev/null)
"$sarnovi" eval "$out/melodies.idx" --kind humming --queries "$out/set/queries.tsv" -j "$jobs" \
  --json "$out/report.json"
