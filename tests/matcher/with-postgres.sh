#!/usr/bin/env bash
# Runs a command beside a throwaway PostgreSQL server: initdb into a new
# temporary folder, a Unix socket in that folder and no TCP port
# (listen_addresses=''), trust authentication for one role. The command gets
# the index URI in SARNOVI_TEST_PG; the server and its folder are removed
# afterwards, whatever the command's outcome.
#
#   tests/matcher/with-postgres.sh COMMAND [ARGS...]
#
# The server refuses to run as root: as root it runs as the user named by
# SARNOVI_PG_USER (default: nobody), which owns only the temporary folder.
set -euo pipefail
pgbin=""
for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
  if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then pgbin=$d; break; fi
done
if [ -z "$pgbin" ]; then
  echo "with-postgres: no PostgreSQL server found (install postgresql)" >&2
  exit 1
fi
dir=$(mktemp -d /tmp/sarnovi-pg-XXXXXX)
as=()
if [ "$(id -u)" -eq 0 ]; then
  pguser=${SARNOVI_PG_USER:-nobody}
  chown "$pguser" "$dir"
  as=(runuser -u "$pguser" --)
fi
chmod 755 "$dir"
stop() {
  "${as[@]}" "$pgbin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop EXIT
"${as[@]}" "$pgbin/initdb" -D "$dir/data" -A trust -U sarnovi --no-sync -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; exit 1; }
"${as[@]}" "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
  -o "-c listen_addresses='' -k $dir -c fsync=off -c full_page_writes=off -c max_connections=40" \
  start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
"${as[@]}" "$pgbin/createdb" -h "$dir" -U sarnovi sarnovi_test
export SARNOVI_TEST_PG="postgresql:///sarnovi_test?host=$dir&user=sarnovi"
export SARNOVI_TEST_PG_DIR="$dir"
export SARNOVI_TEST_PG_BIN="$pgbin"
"$@"
