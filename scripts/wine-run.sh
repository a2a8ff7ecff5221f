#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest (the cross build's emulator).
# The C runtime writes CR LF line ends; ctest reads the GoogleTest case lists
# line by line, so the CRs go. The program's exit status is kept.
set -o pipefail
"${WINE:-/usr/lib/wine/wine64}" "$@" | tr -d '\r'
