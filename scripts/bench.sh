#!/usr/bin/env bash
# Builds the release preset, runs every benchmark on loopback and prints their
# figures as one table. Each benchmark's own report goes to build/release/bench-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release >/dev/null
bin=build/release/bench
logs=build/release/bench-logs
mkdir -p "$logs"

run() {
  local name=$1; shift
  echo "running $name..." >&2
  if ! "$@" >"$logs/$name.log" 2>&1; then
    echo "$name failed; see $logs/$name.log" >&2
  fi
}

run discovery_burst "$bin/bench_discovery_burst"
QT_QPA_PLATFORM=offscreen run device_list "$bin/trelvik_gui_bench" 65536
run upgrade "$bin/upgrade_bench"
run set_ip_range "$bin/bench_set_ip_range" 100
run upgrade_parallel "$bin/upgrade_bench" --parallel
run start_up "$bin/trelvik_startup_bench"
run routed_search "$bin/routed_search_bench"
run onvif_flood "$bin/bench_onvif_flood"
run onvif_details "$bin/bench_onvif_details"
run mqtt_sites "$bin/bench_mqtt_sites"
TRELVIK_FLOOD_SECONDS=10 run load build/release/tests/integration/integration_discovery_flood
TRELVIK_FLOOD_SECONDS=10 QT_QPA_PLATFORM=offscreen run load_dialog build/release/tests/gui/gui_flood \
  --gtest_filter=-DialogFloodTest.AutoRefreshUnderNewDevicesFloodStaysBounded
# Ten minutes of automatic search every second under a flood of new devices.
TRELVIK_REFRESH_FLOOD_SECONDS=600 QT_QPA_PLATFORM=offscreen run load_refresh build/release/tests/gui/gui_flood \
  --gtest_filter=DialogFloodTest.AutoRefreshUnderNewDevicesFloodStaysBounded

printf '| benchmark | measure | value | unit |\n|---|---|---|---|\n'
cat "$logs"/discovery_burst.log "$logs"/device_list.log "$logs"/upgrade.log "$logs"/upgrade_parallel.log "$logs"/set_ip_range.log "$logs"/start_up.log "$logs"/routed_search.log "$logs"/onvif_flood.log "$logs"/onvif_details.log "$logs"/mqtt_sites.log "$logs"/load.log "$logs"/load_dialog.log "$logs"/load_refresh.log |
  awk -F'\t' '$1 == "figure" { printf "| %s | %s | %s | %s |\n", $2, $3, $4, $5 }'
