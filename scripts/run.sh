#!/usr/bin/env bash
# Installs what is missing, builds, starts a fleet of simulated devices on loopback
# and opens the dialog to search for them (without a display: the command-line
# search). Nothing leaves this machine: the search is restricted to the loopback
# interface, and the simulated devices answer only what arrives on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Only the three programs (and the catalogue they load): a newcomer waits for
# nothing the demo does not run.
cmake --preset release >/dev/null
cmake --build --preset demo -j "$(nproc)"
bin=build/release

log=$(mktemp)
"$bin/sim/trelvik-device" --count 12 --type IPCAMERA --type NVR --type DVS --type DECODER >"$log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 100); do grep -q '^ready' "$log" && break; sleep 0.05; done
grep -q '^ready' "$log" || { cat "$log"; echo "the simulated devices did not start" >&2; exit 1; }

export TRELVIK_INTERFACES=127.0.0.1
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening trelvik: press 搜索 (or Enter) to list the 12 simulated devices."
  "$bin/ui/trelvik"
else
  echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are empty): running the command-line search instead."
  "$bin/cli/trelvik-cli" search --wait 2 "$@"
fi
