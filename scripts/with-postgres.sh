#!/usr/bin/env bash
# Runs a command with a throwaway PostgreSQL cluster of its own:
#
#   scripts/with-postgres.sh <command> [args…]
#
# The cluster is made with Debian's PostgreSQL (the newest one under
# /usr/lib/postgresql) in a temporary folder, listens on 127.0.0.1 on a free
# port (and on a unix socket in that folder only), and is stopped and removed
# when the command ends, however it ends. The command gets its address in
# TOLVAR_TEST_DATABASE_URL (postgres://tolvar:<password>@127.0.0.1:<port>/postgres,
# a superuser with a random password, so tests may make a database each) and
# exits with the command's status. PostgreSQL does not run as root: under root
# the cluster belongs to the unprivileged system user "tolvar-test" (made on
# first use).
#
# TOLVAR_POSTGRES_OPTIONS adds server settings, as postgres's own
# `-c name=value` options (empty by default), e.g. to see where its time goes:
#
#   TOLVAR_POSTGRES_OPTIONS="-c shared_preload_libraries=pg_stat_statements -c pg_stat_statements.track_planning=on" \
#     scripts/with-postgres.sh …
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: scripts/with-postgres.sh <command> [args…]" >&2
  exit 2
fi

bin=""
for candidate in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V); do
  [ -x "$candidate/initdb" ] && bin="$candidate"
done
if [ -z "$bin" ]; then
  echo "with-postgres: PostgreSQL is not installed (install Debian's postgresql package, or run scripts/deps.sh)" >&2
  exit 1
fi

folder="$(mktemp -d "${TMPDIR:-/tmp}/tolvar-postgres-XXXXXX")"
as_owner=()
if [ "$(id -u)" = 0 ]; then
  if ! id tolvar-test >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin tolvar-test
  fi
  chown tolvar-test: "$folder"
  as_owner=(setpriv --reuid=tolvar-test --regid="$(id -g tolvar-test)" --clear-groups --)
fi
chmod 700 "$folder"

started=""
finish() {
  local status=$?
  if [ -n "$started" ]; then "${as_owner[@]}" "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true; fi
  rm -rf "$folder"
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

password="$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')"
printf '%s\n' "$password" >"$folder/password"
[ -z "${as_owner[*]}" ] || chown tolvar-test: "$folder/password"
"${as_owner[@]}" "$bin/initdb" -D "$folder/data" -U tolvar --pwfile="$folder/password" --auth-local=trust --auth-host=scram-sha-256 \
  --encoding=UTF8 --locale=C.UTF-8 --no-sync >"$folder/initdb.log" 2>&1 || {
  cat "$folder/initdb.log" >&2
  echo "with-postgres: initdb failed" >&2
  exit 1
}
rm -f "$folder/password"

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')"
# Throwaway data: no need to wait for the disk; enough connections for parallel test files.
options="-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$folder -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200"
if [ -n "${TOLVAR_POSTGRES_OPTIONS:-}" ]; then options="$options $TOLVAR_POSTGRES_OPTIONS"; fi
if ! "${as_owner[@]}" "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -o "$options" -w -t 60 start >/dev/null; then
  cat "$folder/server.log" >&2
  echo "with-postgres: the cluster did not start" >&2
  exit 1
fi
started=1

export TOLVAR_TEST_DATABASE_URL="postgres://tolvar:${password}@127.0.0.1:${port}/postgres"
set +e
"$@"
status=$?
set -e
exit "$status"
