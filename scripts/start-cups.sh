#!/usr/bin/env bash
# Starts the CUPS scheduler for the printing tests, unless it already runs.
# Safe to call again: a running scheduler is left alone. Needs root, because
# cupsd binds its socket under /run/cups and runs backends as the lp user.
# When VQ_CUPS_PID_FILE names a file, the process id of a scheduler started here is
# written to it, so that the caller can stop exactly that scheduler later.
set -euo pipefail

if lpstat -r 2>/dev/null | grep -q "scheduler is running"; then
  echo "CUPS is already running."
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "CUPS is not running and only root can start it." >&2
  exit 1
fi

if ! command -v cupsd >/dev/null 2>&1; then
  echo "cupsd is not installed (apt-get install cups)." >&2
  exit 1
fi

mkdir -p /run/cups
# In the foreground (-f) of its own session, so that its process id is known and a
# Ctrl-C in the terminal that started it does not reach it.
setsid cupsd -f </dev/null >/dev/null 2>&1 &
cups_pid=$!
if [ -n "${VQ_CUPS_PID_FILE:-}" ]; then
  echo "$cups_pid" > "$VQ_CUPS_PID_FILE"
fi

for _ in $(seq 1 50); do
  if lpstat -r 2>/dev/null | grep -q "scheduler is running"; then
    echo "CUPS started."
    exit 0
  fi
  sleep 0.2
done
echo "CUPS did not start; see /var/log/cups/error_log." >&2
exit 1
