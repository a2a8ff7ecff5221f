#!/usr/bin/env bash
# Usage: scripts/soak.sh [MINUTES]    (default 60)
#
# Hours of a changing site: 1000 simulated devices, of which 300 leave and come
# back every two minutes (100 of them at a new address each time), watched by
# `trelvik-cli search --watch 1 --format json` and by the dialog with 自动刷新
# every second. Every 10 s the resident memory of both is sampled and printed.
# It fails when either grew more than 5 % after the warm-up (the first five
# minutes; a third of a run shorter than a quarter of an hour), when the watch
# missed a leave or a return, or when the rows the dialog shows as answering
# differ from the devices present (looked at just before each change).
#
# Everything runs in a network namespace of its own with loopback alone: the
# searches multicast and broadcast. SOAK_PERIOD_SECONDS changes the two minutes;
# SOAK_BUILD names a release build folder that holds the programs already.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:-60}
[[ "$minutes" =~ ^[1-9][0-9]*$ ]] || { echo "soak: MINUTES must be a whole number from 1" >&2; exit 2; }

if [ "${TRELVIK_SOAK_INSIDE:-}" != 1 ]; then
  build=${SOAK_BUILD:-}
  if [ -z "$build" ]; then
    bash scripts/install-deps.sh
    cmake --preset release >/dev/null
    cmake --build --preset package -j "$(nproc)" >/dev/null
    build=build/release
  fi
  unshare_args=(--net)
  [ "$(id -u)" -eq 0 ] || unshare_args=(--user --map-root-user --net)
  exec env TRELVIK_SOAK_INSIDE=1 SOAK_BUILD="$(cd "$build" && pwd)" unshare "${unshare_args[@]}" -- bash "$0" "$minutes"
fi

ip link set lo up
bin=$SOAK_BUILD
period=${SOAK_PERIOD_SECONDS:-120}
duration=$((minutes * 60))
warmup=300
[ "$duration" -ge 900 ] || warmup=$((duration / 3))
settle=5 # a look at the rows this long before each change
work=$(mktemp -d "${TMPDIR:-/tmp}/trelvik-soak.XXXXXX")
pids=()
cleanup() {
  local status=$?
  for pid in "${pids[@]}" ${churn_pids[@]+"${churn_pids[@]}"}; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "$status" -eq 0 ]; then rm -rf "$work"; else echo "soak: its files stay in $work" >&2; fi
}
trap cleanup EXIT
export TRELVIK_LANGUAGE=en

# Starts a fleet; waits until it says it is ready.
start_fleet() { # name, then trelvik-device's options
  local name=$1; shift
  "$bin/sim/trelvik-device" --no-http "$@" >"$work/$name.out" 2>&1 &
  last_pid=$!
  for _ in $(seq 200); do
    grep -qx ready "$work/$name.out" && return 0
    kill -0 "$last_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "soak: fleet $name did not start" >&2; cat "$work/$name.out" >&2; exit 1
}

macs_of() { sed -n 's/^device [0-9]* .*mac=\([^ ]*\).*/\1/p' "$work/$1.out"; }

start_fleet stable --count 700 --base-ip 127.0.1.1 --mac-base 02:50:00:00:00:00
pids+=("$last_pid")
macs_of stable | sort >"$work/stable.macs"

churn_pids=()
returns=0
start_churn() {
  start_fleet same --count 200 --base-ip 127.0.20.1 --mac-base 02:50:00:01:00:00
  churn_pids=("$last_pid")
  # A new address on every return.
  start_fleet moving --count 100 --base-ip "127.0.$((30 + returns % 2)).1" --mac-base 02:50:00:02:00:00
  churn_pids+=("$last_pid")
  macs_of same >"$work/churn.macs.tmp"
  macs_of moving >>"$work/churn.macs.tmp"
  sort "$work/churn.macs.tmp" >"$work/churn.macs"
}
stop_churn() {
  kill "${churn_pids[@]}"
  wait "${churn_pids[@]}" 2>/dev/null || true
  churn_pids=()
}
start_churn

"$bin/cli/trelvik-cli" search --watch 1 --format json --interface 127.0.0.1 >"$work/watch.jsonl" 2>"$work/watch.err" &
cli_pid=$!
pids+=("$cli_pid")
QT_QPA_PLATFORM=offscreen TRELVIK_INTERFACES=127.0.0.1 "$bin/bench/trelvik_soak_dialog" "$work/rows" \
  >"$work/dialog.out" 2>&1 &
dialog_pid=$!
pids+=("$dialog_pid")

rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

failures=()
# The dialog's answering rows against the devices present.
check_rows() { # label, then the files of MACs present
  local label=$1; shift
  sort -u "$@" >"$work/present"
  if [ ! -f "$work/rows" ]; then failures+=("$label: the dialog wrote no rows"); return; fi
  sort -u "$work/rows" >"$work/shown"
  local extra missing
  extra=$(comm -13 "$work/present" "$work/shown" | wc -l)
  missing=$(comm -23 "$work/present" "$work/shown" | wc -l)
  echo "   rows at $label: $(wc -l <"$work/shown") shown, $(wc -l <"$work/present") present, $missing missing, $extra too many"
  [ "$missing" -eq 0 ] && [ "$extra" -eq 0 ] || failures+=("$label: dialog rows differ from the devices present")
}

printf '%8s %12s %12s\n' seconds cli_KiB dialog_KiB
start=$SECONDS
next_sample=0
half=$((period / 2))
# Every half period the 300 leave or come back; the rows are looked at $settle
# seconds before each change and before the end.
next_change=$half
[ "$next_change" -lt "$duration" ] || next_change=$duration
looked=0
leaves=0
baseline_cli=0 baseline_dialog=0 peak_cli=0 peak_dialog=0
while :; do
  t=$((SECONDS - start))
  if [ "$t" -ge "$next_sample" ]; then
    for pid in "$cli_pid" "$dialog_pid"; do
      kill -0 "$pid" 2>/dev/null || { failures+=("a watcher ended early (pid $pid)"); break 2; }
    done
    cli_kib=$(rss "$cli_pid") dialog_kib=$(rss "$dialog_pid")
    printf '%8d %12d %12d\n' "$t" "$cli_kib" "$dialog_kib"
    if [ "$baseline_cli" -eq 0 ] && [ "$t" -ge "$warmup" ]; then
      baseline_cli=$cli_kib baseline_dialog=$dialog_kib
    elif [ "$baseline_cli" -gt 0 ]; then
      [ "$cli_kib" -gt "$peak_cli" ] && peak_cli=$cli_kib
      [ "$dialog_kib" -gt "$peak_dialog" ] && peak_dialog=$dialog_kib
    fi
    next_sample=$((next_sample + 10))
  fi
  if [ "$looked" = 0 ] && [ "$t" -ge $((next_change - settle)) ]; then
    if [ ${#churn_pids[@]} -gt 0 ]; then
      check_rows "${t}s" "$work/stable.macs" "$work/churn.macs"
    else
      check_rows "${t}s" "$work/stable.macs"
    fi
    looked=1
  fi
  if [ "$t" -ge "$next_change" ]; then
    [ "$t" -ge "$duration" ] && break
    if [ ${#churn_pids[@]} -gt 0 ]; then
      stop_churn
      leaves=$((leaves + 1))
    else
      returns=$((returns + 1))
      start_churn
    fi
    next_change=$((next_change + half))
    [ "$next_change" -lt "$duration" ] || next_change=$duration
    looked=0
  fi
  sleep 1
done

# The watch: every leave and every return of each of the 300, and no stable
# device ever gone.
awk -v stable="$work/stable.macs" -v churn="$work/churn.macs" -v leaves="$leaves" -v returns="$returns" '
  BEGIN {
    while ((getline m < stable) > 0) kind[m] = "stable"
    while ((getline m < churn) > 0) kind[m] = "churn"
  }
  {
    if (!match($0, /"event":"[a-z]+"/)) next
    ev = substr($0, RSTART + 9, RLENGTH - 10)
    if (!match($0, /"mac":"[^"]*"/)) next
    mac = substr($0, RSTART + 7, RLENGTH - 8)
    count[mac, ev]++
  }
  END {
    bad = 0
    for (m in kind) {
      want_gone = kind[m] == "churn" ? leaves : 0
      want_found = kind[m] == "churn" ? 1 + returns : 1
      if (count[m, "gone"] + 0 != want_gone || count[m, "found"] + 0 != want_found) {
        if (bad < 5) printf "   %s (%s): found %d times (want %d), gone %d (want %d)\n", m, kind[m], count[m, "found"], want_found, count[m, "gone"], want_gone
        bad++
      }
    }
    printf "   watch: %d of %d devices with every leave and return (%d leaves, %d returns)\n", length(kind) - bad, length(kind), leaves, returns
    exit bad > 0
  }' "$work/watch.jsonl" || failures+=("the watch missed a leave or a return")

grew() { # baseline, peak: more than 5 % up
  [ "$1" -gt 0 ] && [ $(($2 * 100)) -gt $(($1 * 105)) ]
}
echo "   memory after ${warmup}s: cli ${baseline_cli} KiB (peak after ${peak_cli}), dialog ${baseline_dialog} KiB (peak after ${peak_dialog})"
[ "$baseline_cli" -gt 0 ] || failures+=("no memory sample after the warm-up")
grew "$baseline_cli" "$peak_cli" && failures+=("trelvik-cli grew more than 5 % after the warm-up")
grew "$baseline_dialog" "$peak_dialog" && failures+=("the dialog grew more than 5 % after the warm-up")

if [ ${#failures[@]} -gt 0 ]; then
  printf 'soak: FAILED: %s\n' "${failures[@]}" >&2
  exit 1
fi
echo "soak: passed ($minutes min, $leaves leaves, $returns returns)"
