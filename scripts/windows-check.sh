#!/usr/bin/env bash
# The Windows stage of the test command: cross-builds the Windows programs and
# the unit tests that need no Linux (cmake --preset windows), then, under Wine,
# runs those tests and a loopback search of trelvik-device.exe by trelvik-cli.exe,
# drives the Win32 dialog trelvik.exe by window messages on an Xvfb display
# against simulated devices (in Chinese, then its texts in English, each with a
# screenshot in build/windows/screenshots), and last makes the packages, installs the installer silently, runs the installed
# trelvik-cli --version and uninstalls it again.
# Wine runs Winsock on this machine's sockets, so every Wine program runs in a
# network namespace made here with loopback alone. One wineserver serves the
# stage; the Wine prefix is made afresh in the build folder.
# The dialog's drivers are the tests of `ctest --preset windows-dialog` (label
# win32-dialog; each starts the dialog and the devices it needs). By hand, as
# root, after `cmake --build --preset windows-check`, the same way as here:
#   ip netns add NS; ip -n NS link set lo up
#   export WINEPREFIX=$PWD/build/windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
#   ip netns exec NS /usr/lib/wine/wine64 wineboot -i; ip netns exec NS /usr/lib/wine/wine64 regedit /S tests/win32/prefix.reg
#   ip netns exec NS Xvfb :7 -nolisten tcp & DISPLAY=:7 ip netns exec NS ctest --preset windows-dialog
#   ip netns delete NS
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/windows
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
netns="trelvik-win-$$"
export WINEPREFIX="$PWD/$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

cmake --preset windows >/dev/null
# The targets are the windows-check build preset's.
cmake --build --preset windows-check

in_netns() { ip netns exec "$netns" "$@"; }
device_pid=""
xvfb_pid=""
stop_device() {
  if [ -n "$device_pid" ]; then
    kill "$device_pid" 2>/dev/null || true
    wait "$device_pid" 2>/dev/null || true
    device_pid=""
  fi
}
cleanup() {
  stop_device
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  in_netns "$wineserver" -k 2>/dev/null || true
  ip netns delete "$netns" 2>/dev/null || true
}
trap cleanup EXIT
ip netns add "$netns"
in_netns ip link set lo up

rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
in_netns "$wineserver" -p
in_netns "$wine" wineboot -i >/dev/null 2>&1

echo "-- unit tests under Wine" >&2
in_netns ctest --preset windows -j2

echo "-- loopback search under Wine" >&2
cli="$build/cli/trelvik-cli.exe"
log="$build/device.log"
# Started directly, so that $! is the simulator itself and stop_device ends it.
ip netns exec "$netns" "$wine" "$build/sim/trelvik-device.exe" --count 3 --firmware "V9.9 wine" >"$log" 2>&1 &
device_pid=$!
for _ in $(seq 100); do grep -q '^ready' "$log" && break; sleep 0.1; done
grep -q '^ready' "$log" || { cat "$log" >&2; echo "trelvik-device.exe did not start" >&2; exit 1; }

fail() { echo "windows: $*" >&2; exit 1; }
csv=$(in_netns "$wine" "$cli" search --wait 2 --interface 127.0.0.1 --format csv)
rows=$(printf '%s\n' "$csv" | tail -n +2)
[ "$(printf '%s\n' "$rows" | grep -c .)" = 3 ] || fail "the search listed other than 3 devices: $csv"
for mac in 00:1A:2B:00:00:01 00:1A:2B:00:00:02 00:1A:2B:00:00:03; do
  printf '%s\n' "$rows" | grep -q "\"$mac\"" || fail "device $mac missing: $csv"
done
# Standard output is binary: the CSV's lines end in LF alone, as on Linux.
case "$csv" in *$'\r'*) fail "CR in the CSV output" ;; esac

# The first device's web port, from the simulator's own line.
port=$(sed -n 's/^device 1 .* http=\([0-9]*\).*/\1/p' "$log" | tr -d '\r')
version=$(in_netns "$wine" "$cli" firmware-version --port "$port" 127.0.1.1)
[ "$version" = "V9.9 wine" ] || fail "firmware-version said: $version"

# A refused connection is worded by the system, not as the C library's "Unknown error".
if refused=$(in_netns "$wine" "$cli" firmware-version --port 81 127.0.0.1 2>&1); then
  fail "firmware-version to a closed port succeeded: $refused"
fi
refused=$(printf '%s' "$refused" | tr -d '\r')
[[ "$refused" == *"cannot connect: "* && "$refused" != *"Unknown error"* ]] || fail "the refusal said: $refused"

echo "windows: loopback search found 3 devices; firmware-version over HTTP answered; a refusal worded" >&2

echo "-- the Win32 dialog under Wine" >&2
# Each driver starts the devices it needs.
stop_device
# Template 102's font as the dialog's base units of 6 by 13 want it, Chinese
# through a CJK font linked to it, and web pages "opened" into a file instead of
# a browser.
in_netns "$wine" regedit /S "$PWD/tests/win32/prefix.reg"
display_file="$build/xvfb.display"
: >"$display_file"
# Started directly, not through the shell function, so that $! is the server itself.
ip netns exec "$netns" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || fail "Xvfb did not start"
shots="$build/screenshots"
mkdir -p "$shots"
rm -f "$shots"/trelvik-win32-*.bmp
# The drivers and their checks are ctest's (tests/win32/CMakeLists.txt); the
# batch run turns the namespace's echo replies off for itself.
DISPLAY=":$(head -n1 "$display_file")" in_netns ctest --preset windows-dialog ||
  fail "the Win32 dialog failed its checks"
for language in zh en; do
  convert "$shots/trelvik-win32-$language.bmp" "$shots/trelvik-win32-$language.png" &&
    rm "$shots/trelvik-win32-$language.bmp"
done
echo "windows: the Win32 dialog searched, sorted, re-addressed, pinged, ran its web commands, upgraded, exported, batch re-addressed, handed devices to a host, listed, filtered and greyed its rows, and took junk messages from another program without acting on them; screenshots in $shots" >&2

echo "-- Windows packages under Wine" >&2
cmake --build --preset windows --target package
version=$(sed -n 's/^project(trelvik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
installer="$build/trelvik-$version-win64.exe"
zip="$build/trelvik-$version-win64.zip"
[ -f "$installer" ] && [ -f "$zip" ] || fail "trelvik-$version-win64.exe or .zip not made"
for program in trelvik-cli trelvik; do
  cmake -E tar tf "$zip" | grep -qx "trelvik-$version-win64/bin/$program.exe" || fail "the zip lacks bin/$program.exe"
done

user_path() { in_netns "$wine" reg query 'HKCU\Environment' /v Path 2>/dev/null | tr -d '\r' || true; }
folder="$WINEPREFIX/drive_c/Program Files/Trelvik"
in_netns "$wine" "$installer" /S
said=$(in_netns "$wine" "$folder/bin/trelvik-cli.exe" --version | tr -d '\r')
[[ "$said" == "trelvik-cli $version"* ]] || fail "the installed trelvik-cli --version said: $said"
user_path | grep -qF 'Program Files\Trelvik\bin' || fail "the install put no Trelvik\\bin on the user's PATH"
shortcut() { find "$WINEPREFIX/drive_c" -name Trelvik.lnk -path '*Start Menu*'; }
[ -n "$(shortcut)" ] || fail "the install made no Start-menu shortcut Trelvik.lnk"
# The shortcut names an icon (link flag HasIconLocation), the dialog's own.
(( $(od -An -tu4 -j20 -N4 "$(shortcut)") & 0x40 )) || fail "the Start-menu shortcut has no icon"
# The uninstaller runs on from a copy of itself in the temporary folder: wait for its end.
in_netns "$wine" "$folder/uninstall.exe" /S
for _ in $(seq 100); do [ -e "$folder" ] || break; sleep 0.1; done
[ ! -e "$folder" ] || fail "the uninstall left: $(find "$folder")"
[ -z "$(shortcut)" ] || fail "the uninstall left the shortcut $(shortcut)"
! user_path | grep -qF 'Trelvik' || fail "the uninstall left Trelvik on the user's PATH"
echo "windows: installer installed (with the dialog's Start-menu shortcut), ran --version, uninstalled without leftovers; zip made" >&2
