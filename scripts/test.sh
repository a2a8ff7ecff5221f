#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the fuzz targets for a
# bounded time, the whole suite under the address and undefined-behaviour
# sanitizers, the discovery and dialog tests under the thread sanitizer, the Debian
# package (built, checked, installed, tried and removed: scripts/package-check.sh),
# and last the whole suite in the debug build, whose summary closes the run.
# TRELVIK_QUICK=1 runs the debug suite alone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

if [ "${TRELVIK_QUICK:-0}" != 1 ]; then
  FUZZ_SECONDS="${FUZZ_SECONDS:-60}" bash scripts/fuzz.sh

  bash scripts/build.sh asan
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
    ctest --preset asan --output-on-failure

  bash scripts/build.sh tsan
  TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1" \
    ctest --preset tsan --output-on-failure -L threads

  bash scripts/package-check.sh
fi

bash scripts/build.sh debug
ctest --preset debug --output-on-failure
