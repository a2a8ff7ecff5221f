#!/usr/bin/env bash
# Builds what the later stages of the test command need (scripts/stages.sh), one
# build preset after another at the lowest priority, so that the builds take the
# processor time the earlier stages' tests leave idle (they mostly wait on devices
# and time-outs). Each build's output and its exit status and seconds go to
# build/ahead/<preset>.log and <preset>.status; scripts/test.sh waits for the status
# before the stage that needs the build, whose own build command then finds nothing
# left to do.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh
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

# The first stage's build ran in the foreground; each later preset is built once.
read -r _ _ built _ <<<"${stages[0]}"
for row in "${stages[@]:1}"; do
  read -r _ configure build _ <<<"$row"
  case " $built " in *" $build "*) continue ;; esac
  built+=" $build "
  step "$build" bash -c "cmake --preset $configure && cmake --build --preset $build -j $jobs" || exit 1
done
