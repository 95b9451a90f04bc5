#!/usr/bin/env bash
# Times a real cold start of the program to its first drawn frame, and the resident
# memory at that moment, over several runs. Usage: bench/startup.sh [build dir] [runs]
set -euo pipefail
build="${1:-build/release}"
runs="${2:-10}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"
for _ in $(seq "$runs"); do
  "$build/host/vendorquill" --startup-report 2>/dev/null
done | awk '{ ms += $4; kb += $8; n++; if ($4 > worst) worst = $4 }
  END { printf "runs %d: first frame %.0f ms on average (worst %d ms), resident memory %.1f MB\n", n, ms / n, worst, kb / n / 1024 }'
