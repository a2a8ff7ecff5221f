#!/usr/bin/env bash
# Turns this network namespace's ICMP echo replies on or off (on|off), for the
# Win32 batch dialog's run. Refused in the machine's own namespace: the switch is
# the namespace's, and a test never changes the machine's.
set -euo pipefail
case "${1:-}" in
  on) ignore=0 ;;
  off) ignore=1 ;;
  *) echo "usage: namespace_echo.sh on|off" >&2; exit 2 ;;
esac
if [ "$(readlink /proc/self/ns/net)" = "$(readlink /proc/1/ns/net 2>/dev/null)" ]; then
  echo "namespace_echo.sh: not in a network namespace of its own; run the Win32 dialog's tests as scripts/windows-check.sh does" >&2
  exit 1
fi
sysctl -qw net.ipv4.icmp_echo_ignore_all="$ignore"
