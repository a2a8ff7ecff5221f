#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest (the cross build's emulator).
# The C runtime writes CR LF line ends; ctest reads the GoogleTest case lists
# line by line, so the CRs go. The program's exit status is kept.
# Now and then Wine fails to start a program while others start beside it: it
# ends at once, having printed nothing. Such a start is tried once more; a program
# that fails after printing anything is never run again.
set -o pipefail
wine="${WINE:-/usr/lib/wine/wine64}"
output=$("$wine" "$@" | tr -d '\r')
status=$?
if [ "$status" != 0 ] && [ -z "$output" ]; then
  echo "wine-run: $1 ended with $status before printing anything; starting it again" >&2
  output=$("$wine" "$@" | tr -d '\r')
  status=$?
fi
[ -z "$output" ] || printf '%s\n' "$output"
exit "$status"
