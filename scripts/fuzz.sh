#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each from its seed corpus for a
# bounded time (FUZZ_SECONDS, default 60). A crash fails the run and leaves the
# input in build/fuzz/artifacts; turn it into a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
bash scripts/build.sh fuzz
mkdir -p build/fuzz/artifacts
status=0
for target in build/fuzz/tests/fuzz/fuzz_*; do
  name=$(basename "$target"); name=${name#fuzz_}
  work="build/fuzz/corpus-$name"
  mkdir -p "$work"
  echo "fuzzing $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -max_len=65536 -print_final_stats=0 \
       -artifact_prefix=build/fuzz/artifacts/"$name"- "$work" "tests/fuzz/corpus/$name" >"build/fuzz/$name.log" 2>&1; then
    tail -n 30 "build/fuzz/$name.log"
    echo "fuzz target $name failed" >&2
    status=1
  fi
done
exit $status
