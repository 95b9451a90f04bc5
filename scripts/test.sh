#!/usr/bin/env bash
# Builds Vendorquill and runs every test through CTest, with the real services the
# tests talk to (PostgreSQL for the cloud service, CUPS for printing).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

if [ -x scripts/start-test-postgres.sh ]; then
  # Prints the export line for the throwaway cluster's address.
  eval "$(./scripts/start-test-postgres.sh)"
fi
if [ -x scripts/start-cups.sh ]; then
  ./scripts/start-cups.sh || echo "CUPS could not be started; printing tests will say so and skip."
fi

cmake --preset ci
cmake --build --preset ci
ctest --preset ci
