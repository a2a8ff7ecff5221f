#!/usr/bin/env bash
# Builds what the later stages of the test command need, one build after another
# at the lowest priority, so that the builds take the processor time the earlier
# stages' tests leave idle (they mostly wait on devices and time-outs). Each build's
# output and its exit status and seconds go to build/ahead/<name>.log and
# <name>.status; scripts/test.sh waits for the status before the stage that needs
# the build, whose own build command then finds nothing left to do.
set -uo pipefail
cd "$(dirname "$0")/.."
dir=build/ahead
mkdir -p "$dir"
jobs=$(nproc)

step() {
  local name=$1 started=$SECONDS status
  shift
  "$@" >"$dir/$name.log" 2>&1
  status=$?
  echo "$status $((SECONDS - started))" >"$dir/$name.status"
  return "$status"
}

step asan bash scripts/build.sh asan || exit 1
step tsan bash -c "cmake --preset tsan && cmake --build --preset tsan -j $jobs --target trelvik_thread_tests" || exit 1
# What the package check and the soak build.
step release bash -c "cmake --preset release && cmake --build --preset release -j $jobs --target trelvik_shipped trelvik-cli trelvik-device trelvik_soak_dialog" || exit 1
# Everything, as the Windows package target builds it.
step windows bash -c "cmake --preset windows && cmake --build --preset windows -j $jobs"
