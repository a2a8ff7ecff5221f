#!/usr/bin/env bash
# Runs scripts/test.sh ROUNDS times in a row (default 3) with LOAD busy loops
# beside it (default 2, one per core here), as a newcomer's busy machine would,
# and stops at the first failing round. Prints how long each round took.
# TRELVIK_QUICK=1 loads the debug suite alone.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${ROUNDS:-3}"
load="${LOAD:-2}"

hogs=()
stop_hogs() { [ ${#hogs[@]} -eq 0 ] || kill "${hogs[@]}" 2>/dev/null || true; wait 2>/dev/null || true; }
trap stop_hogs EXIT
for _ in $(seq "$load"); do
  ( while :; do :; done ) &
  hogs+=($!)
done
echo "load: $load busy loops beside the suite" >&2

for round in $(seq "$rounds"); do
  start=$(date +%s)
  if bash scripts/test.sh; then
    echo "round $round of $rounds passed in $(( $(date +%s) - start )) s" >&2
  else
    echo "round $round of $rounds failed after $(( $(date +%s) - start )) s" >&2
    exit 1
  fi
done
