#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the fuzz targets for a
# bounded time (30 s each), the whole suite under the address and undefined-behaviour
# sanitizers, the discovery and dialog tests under the thread sanitizer (building
# only those), the Debian package (built, checked, installed, tried and removed:
# scripts/package-check.sh), the Windows build under Wine (scripts/windows-check.sh),
# and a three-minute soak of a changing site (scripts/soak.sh) with the release
# programs. The plain debug build would only run the sanitized suite again:
# TRELVIK_QUICK=1 runs it alone, for a quick look.
# Each stage's time is printed at the end, also when a stage fails.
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
report_stages() {
  local status=$?
  end_stage
  echo "== stage times (exit $status):" >&2
  printf '   %s\n' "${stage_times[@]}" >&2
  printf '   %-10s %5d s\n' total "$SECONDS" >&2
}
trap report_stages EXIT

begin_stage deps
bash scripts/install-deps.sh

if [ "${TRELVIK_QUICK:-0}" != 1 ]; then
  begin_stage fuzz
  FUZZ_SECONDS="${FUZZ_SECONDS:-30}" bash scripts/fuzz.sh

  begin_stage asan
  bash scripts/build.sh asan
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
    ctest --preset asan --output-on-failure

  begin_stage tsan
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$(nproc)" --target trelvik_thread_tests
  TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1" \
    ctest --preset tsan --output-on-failure -L threads

  begin_stage package
  bash scripts/package-check.sh

  begin_stage windows
  bash scripts/windows-check.sh

  begin_stage soak
  bash scripts/soak.sh 3
else
  begin_stage debug
  bash scripts/build.sh debug
  ctest --preset debug --output-on-failure
fi
