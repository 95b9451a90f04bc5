#!/usr/bin/env bash
# Builds Vendorquill and runs every test through CTest, with the real services the
# tests talk to (PostgreSQL for the cloud service, CUPS for printing). Whatever this
# script starts it also stops when it ends, whether the tests pass, fail or the run is
# interrupted, so repeated runs do not pile up servers.
set -euo pipefail
cd "$(dirname "$0")/.."

# Made here rather than by the starter scripts, so that the clean-up knows them even
# when the run is interrupted while a server is still starting.
pg_root=$(mktemp -d /tmp/vq-test-postgres.XXXXXX)
cups_pid_file=$(mktemp /tmp/vq-test-cups.XXXXXX)

stop_started_services() {
  local status=$?
  trap - EXIT INT TERM
  if [ -f "$pg_root/data/postmaster.pid" ]; then
    local stop=(/usr/lib/postgresql/15/bin/pg_ctl -D "$pg_root/data" -m fast -w stop)
    if [ "$(id -u)" -eq 0 ]; then
      runuser -u postgres -- "${stop[@]}" >/dev/null 2>&1 || true
    else
      "${stop[@]}" >/dev/null 2>&1 || true
    fi
  fi
  rm -rf "$pg_root"
  # Only a scheduler this run started is stopped; one that was already running stays.
  local cups_pid
  cups_pid=$(cat "$cups_pid_file" 2>/dev/null || true)
  if [ -n "$cups_pid" ]; then
    kill "$cups_pid" 2>/dev/null || true
  fi
  rm -f "$cups_pid_file"
  exit "$status"
}
trap stop_started_services EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

./scripts/install-deps.sh

if [ -x scripts/start-test-postgres.sh ]; then
  # Prints the export lines for the throwaway cluster's address and folder.
  eval "$(VQ_TEST_PG_ROOT="$pg_root" ./scripts/start-test-postgres.sh)"
fi
if [ -x scripts/start-cups.sh ]; then
  VQ_CUPS_PID_FILE="$cups_pid_file" ./scripts/start-cups.sh ||
    echo "CUPS could not be started; printing tests will say so and skip."
fi

# ccache keys hold the compiler's paths; taken relative to this checkout, a second clone
# of the same sources reuses what an earlier build compiled instead of compiling it again.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
cmake --preset ci
cmake --build --preset ci
ctest --preset ci
