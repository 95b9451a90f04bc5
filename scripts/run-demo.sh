#!/usr/bin/env bash
# Builds Vendorquill, starts the cloud service on this computer with the demo shops
# and opens the program at the login screen. The demo credentials are printed first.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset release
cmake --build --preset release

data_dir="${VENDORQUILL_DEMO_DIR:-$HOME/.local/share/vendorquill-demo}"
mkdir -p "$data_dir"
cloud=build/release/cloud/vendorquill-cloud
if [ -x "$cloud" ]; then
  "$cloud" serve --demo --data-dir "$data_dir" &
  cloud_pid=$!
  trap 'kill $cloud_pid 2>/dev/null || true' EXIT
  # The program can start before the service; waiting only keeps the first
  # sign-in from meeting "Couldn't reach the server".
  for _ in $(seq 50); do
    curl -fs http://127.0.0.1:8787/public/health >/dev/null 2>&1 && break
    sleep 0.2
  done
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: open the program on a desktop, or set QT_QPA_PLATFORM=offscreen."
fi
build/release/host/vendorquill --demo-catalogue "$@"
