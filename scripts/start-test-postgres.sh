#!/usr/bin/env bash
# Starts a throwaway PostgreSQL 15 cluster for the cloud service's tests and prints the
# line that hands it to them:
#
#   eval "$(scripts/start-test-postgres.sh)"
#
# The cluster lives in a new temporary folder (or the empty one VQ_TEST_PG_ROOT names), listens on a free port on 127.0.0.1 only,
# and takes a random password. As root it runs as the `postgres` user. It stops with
#   pg_ctl -D "$VQ_TEST_PG_DATA" stop
# (as the same user), or goes away with the machine. Progress goes to standard error so
# that standard output holds only the export lines. The cluster skips disk syncs, which
# tests do not need; VQ_TEST_PG_DURABLE=1 keeps them (for load measurements).
set -euo pipefail

bin=/usr/lib/postgresql/15/bin
if [ ! -x "$bin/initdb" ]; then
  echo "PostgreSQL 15 is not installed (run scripts/install-deps.sh)." >&2
  exit 1
fi

run_as_db_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# A caller that must clean up even when interrupted half way names the (empty) folder
# itself in VQ_TEST_PG_ROOT; otherwise a new one is made.
root="${VQ_TEST_PG_ROOT:-}"
if [ -z "$root" ]; then
  root=$(mktemp -d /tmp/vq-test-postgres.XXXXXX)
fi
data="$root/data"
password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf '%s\n' "$password" > "$root/pwfile"
chmod 600 "$root/pwfile"
if [ "$(id -u)" -eq 0 ]; then
  chown -R postgres:postgres "$root"
fi
chmod 700 "$root"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')

run_as_db_user "$bin/initdb" -D "$data" -U postgres --pwfile="$root/pwfile" --auth=scram-sha-256 \
  --encoding=UTF8 --locale=C.UTF-8 >"$root/initdb.log" 2>&1 || {
  cat "$root/initdb.log" >&2
  exit 1
}
rm -f "$root/pwfile"

# Loopback only, a private socket folder, and settings for a disposable test database.
settings="-c listen_addresses=127.0.0.1 -p $port -k $root -c max_connections=200"
if [ "${VQ_TEST_PG_DURABLE:-0}" != 1 ]; then
  settings="$settings -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
fi
run_as_db_user "$bin/pg_ctl" -D "$data" -l "$root/server.log" -w -t 60 start -o "$settings" >&2 || {
  cat "$root/server.log" >&2
  exit 1
}

PGPASSWORD="$password" run_as_db_user "$bin/psql" -h 127.0.0.1 -p "$port" -U postgres -d postgres -q \
  -c "CREATE DATABASE vq_test" >&2

echo "PostgreSQL for tests on 127.0.0.1:$port (data in $data)" >&2
echo "export VQ_TEST_PG_URL='postgresql://postgres:$password@127.0.0.1:$port/vq_test'"
echo "export VQ_TEST_PG_DATA='$data'"
