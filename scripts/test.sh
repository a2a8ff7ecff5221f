#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the fuzz targets for a
# bounded time (20 s each), the whole suite under the address and undefined-behaviour
# sanitizers, the discovery and dialog tests under the thread sanitizer (building
# only those), the Debian package (built, checked, installed, tried and removed:
# scripts/package-check.sh), the Windows build under Wine (scripts/windows-check.sh),
# and a three-minute soak of a changing site (scripts/soak.sh) with the release
# programs. The plain debug build would only run the sanitized suite again:
# TRELVIK_QUICK=1 runs it alone, for a quick look.
# From the fuzzing on, the later stages' builds run beside the tests at the lowest
# priority (scripts/build-ahead.sh); a stage waits for its build first.
# Each stage's time is printed at the end, also when a stage fails, with each
# build's own time beside.
set -euo pipefail
cd "$(dirname "$0")/.."

stage_times=()
stage_started=$SECONDS
stage_name=""
begin_stage() {
  end_stage
  stage_name=$1
  stage_started=$SECONDS
  echo "== stage: $stage_name" >&2
}
end_stage() {
  [ -n "$stage_name" ] && stage_times+=("$(printf '%-10s %5d s' "$stage_name" $((SECONDS - stage_started)))")
  stage_name=""
}
ahead_pid=""
ahead=build/ahead
# Waits until build-ahead has built NAME; fails with its output if that build did.
await_build() {
  local name=$1 status seconds
  while [ ! -f "$ahead/$name.status" ]; do
    if ! kill -0 "$ahead_pid" 2>/dev/null && [ ! -f "$ahead/$name.status" ]; then
      echo "build-ahead ended before building $name" >&2
      return 1
    fi
    sleep 1
  done
  read -r status seconds <"$ahead/$name.status"
  if [ "$status" != 0 ]; then
    tail -n 60 "$ahead/$name.log" >&2
    echo "the $name build failed (exit $status)" >&2
    return 1
  fi
}
report_stages() {
  local status=$?
  end_stage
  if [ -n "$ahead_pid" ]; then
    kill -- -"$ahead_pid" 2>/dev/null || true
  fi
  echo "== stage times (exit $status):" >&2
  printf '   %s\n' "${stage_times[@]}" >&2
  printf '   %-10s %5d s\n' total "$SECONDS" >&2
  local file
  for file in "$ahead"/*.status; do
    [ -f "$file" ] || continue
    local seconds
    read -r _ seconds <"$file"
    printf '   (%s build %d s, beside the stages)\n' "$(basename "$file" .status)" "$seconds" >&2
  done
}
trap report_stages EXIT

begin_stage deps
bash scripts/install-deps.sh

if [ "${TRELVIK_QUICK:-0}" != 1 ]; then
  source scripts/stages.sh
  export FUZZ_SECONDS="${FUZZ_SECONDS:-20}"
  first=1
  for row in "${stages[@]}"; do
    read -r name configure build command <<<"$row"
    begin_stage "$name"
    if [ "$first" = 1 ]; then
      first=0
      cmake --preset "$configure" >/dev/null
      cmake --build --preset "$build" -j "$(nproc)"
      rm -rf "$ahead"
      # Its own session, so that a failing stage can end it with all its compilers.
      setsid nice -n 19 bash scripts/build-ahead.sh </dev/null &
      ahead_pid=$!
    else
      await_build "$build"
    fi
    # The commands are the table's own words, never outside input.
    eval "$command"
  done
else
  begin_stage debug
  bash scripts/build.sh debug
  ctest --preset debug
fi
