#!/usr/bin/env bash
# The matcher's recognition report from scratch: builds the evaluation set
# (scripts/matcher-eval-set.py: Debian's free game music, sox degradations),
# indexes the references and the decoys, runs every query, and writes the
# table, the JSON report, the plot and the calibration table into OUT.
#
#   scripts/matcher-eval.sh OUT [--postgres] [options of matcher-eval-set.py]
#
# --postgres also fills the same index on a throwaway PostgreSQL server
# (tests/matcher/with-postgres.sh), runs the queries there and checks that
# every answer is the same as SQLite's. JOBS sets the parallel work (default 4).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: matcher-eval.sh OUT [--postgres] [set options]}
shift
pg=0
if [ "${1:-}" = "--postgres" ]; then pg=1; shift; fi
jobs=${JOBS:-4}
sarnovi=${SARNOVI:-$root/build/tools/sarnovi/sarnovi}
[ -x "$sarnovi" ] || { echo "matcher-eval: build the tool first ($sarnovi)" >&2; exit 1; }

JOBS=$jobs python3 "$root/scripts/matcher-eval-set.py" "$out" "$@"
cd "$out"
if [ ! -s index.db ]; then
  /usr/bin/time -f "indexing: %e s wall, %U s user" "$sarnovi" index add index.db members decoys -j "$jobs" >index-add.txt
fi
"$sarnovi" index stats index.db | tee stats.txt
"$sarnovi" eval index.db --queries queries.tsv -j "$jobs" --json report.json --plot report.png \
  --answers answers.tsv | tee report.txt
python3 "$root/scripts/matcher-calibrate.py" answers.tsv --target 0.01 | tee calibration.txt

if [ "$pg" = 1 ]; then
  "$root/tests/matcher/with-postgres.sh" bash -c '
    set -euo pipefail
    "$0" index add "$SARNOVI_TEST_PG" members decoys -j "$1" >/dev/null
    "$0" index stats "$SARNOVI_TEST_PG" | tee stats-postgres.txt
    "$0" eval "$SARNOVI_TEST_PG" --queries queries.tsv -j "$1" --answers answers-postgres.tsv >report-postgres.txt
  ' "$sarnovi" "$jobs"
  if cmp -s answers.tsv answers-postgres.tsv; then
    echo "PostgreSQL: every answer is the same as SQLite's ($(($(wc -l <answers.tsv) - 1)) queries)"
  else
    echo "PostgreSQL: answers differ from SQLite's (see answers.tsv, answers-postgres.tsv)" >&2
    exit 1
  fi
fi
