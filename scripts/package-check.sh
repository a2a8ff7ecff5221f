#!/usr/bin/env bash
# Builds the Debian package from the release preset and checks it as a user
# would meet it: its file list, no build path in its programs, its control
# fields, lintian, the desktop entry, then (as root) installs it with apt, runs
# trelvik-cli --version and a loopback search from /usr/bin against simulated
# devices, and removes it again.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release

# What `--target package` does, less its first step of building everything: the
# release build's tests and benchmarks are not needed for the package.
cmake --preset release >/dev/null
cmake --build --preset package -j "$(nproc)" >/dev/null
(cd "$build" && cpack --config CPackConfig.cmake >/dev/null)

version=$(sed -n 's/^project(trelvik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="$build/trelvik_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "package-check: $deb was not made" >&2; ls "$build"/*.deb >&2 || true; exit 1; }
echo "package-check: $deb"

fail() { echo "package-check: $*" >&2; exit 1; }

# The files a user gets, and no test or benchmark program among them.
listing=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|')
expected=(
  /usr/bin/trelvik /usr/bin/trelvik-cli /usr/bin/trelvik-device
  /usr/share/applications/trelvik.desktop
  /usr/share/man/man1/trelvik.1.gz /usr/share/man/man1/trelvik-cli.1.gz /usr/share/man/man1/trelvik-device.1.gz
  /usr/share/doc/trelvik/README.md /usr/share/doc/trelvik/copyright /usr/share/doc/trelvik/changelog.gz
  /usr/share/locale/en/LC_MESSAGES/trelvik.mo
  /lib/systemd/system/trelvik-watch@.service /usr/lib/sysusers.d/trelvik.conf
)
for size in 16 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/trelvik.png")
done
for f in "${expected[@]}"; do
  grep -qx -- "$f" <<<"$listing" || fail "$f is missing from the package"
done
programs=$(grep '^/usr/bin/.' <<<"$listing" | sort | tr '\n' ' ')
[ "$programs" = "/usr/bin/trelvik /usr/bin/trelvik-cli /usr/bin/trelvik-device " ] ||
  fail "unexpected programs in /usr/bin: $programs"

# No folder of the build machine in a packaged program: whoever may write there on
# the user's machine would otherwise reword its messages. The compiler may copy a
# literal in 16-byte pieces and keep only those in the program, so the first 16
# characters of the source folder (the build folder's too) are what is looked for.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
source_root=$(pwd -P)
for program in trelvik trelvik-cli trelvik-device; do
  found=$(strings -a "$unpacked/usr/bin/$program" | grep -F -e "${source_root:0:16}" || true)
  [ -z "$found" ] || fail "/usr/bin/$program holds build paths: $found"
done
rm -rf "$unpacked"
trap - EXIT

# Control fields: shlibdeps found the libraries, the section and texts are there.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = trelvik ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), expected $version"
[ "$(field Section)" = net ] || fail "section $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
grep -q 'libqt6widgets6' <<<"$(field Depends)" || fail "Depends lacks Qt: $(field Depends)"
grep -q 'libc6' <<<"$(field Depends)" || fail "Depends lacks libc6: $(field Depends)"
grep -q 'libmosquitto1' <<<"$(field Depends)" || fail "Depends lacks libmosquitto1: $(field Depends)"
[ "$(field Description | wc -l)" -gt 3 ] || fail "no long description"
changelog_version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
[ "$changelog_version" = "$version" ] || fail "packaging/changelog is at $changelog_version, the project at $version"

desktop-file-validate res/trelvik.desktop
lintian --fail-on error "$deb" || fail "lintian found errors"

if [ "$(id -u)" -ne 0 ]; then
  echo "package-check: not root, so the package is not installed here"
  exit 0
fi
if dpkg-query -W -f='${Status}' trelvik 2>/dev/null | grep -q "install ok installed"; then
  echo "package-check: a trelvik package is already installed here; leaving it alone, not installing"
  exit 0
fi

work=$(mktemp -d)
sim=""
cleanup() {
  [ -n "$sim" ] && { kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true; }
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq trelvik >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$(realpath "$deb")" >/dev/null
line=$(/usr/bin/trelvik-cli --version)
[[ "$line" == "trelvik-cli $version"* ]] || fail "installed trelvik-cli --version says: $line"
line=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/trelvik --version)
[[ "$line" == "trelvik $version"* ]] || fail "installed trelvik --version says: $line"
[ "$(zcat /usr/share/man/man1/trelvik.1.gz | grep -c -- 'Soft')" -gt 0 ] || fail "the dialog's manual page lacks -Soft"
# The watch service: its user made by the package, its unit clean for systemd.
getent passwd trelvik >/dev/null || fail "the package made no user trelvik"
verify=$(systemd-analyze verify trelvik-watch@check.service 2>&1) || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"

# The simulator from the build tree, the search from /usr/bin, both on loopback only.
"$build/sim/trelvik-device" --count 3 --base-ip 127.0.77.1 >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 200); do grep -q '^ready' "$work/sim.log" && break; sleep 0.05; done
grep -q '^ready' "$work/sim.log" || { cat "$work/sim.log"; fail "the simulated devices did not start"; }
XDG_CONFIG_HOME="$work" TRELVIK_INTERFACES=127.0.0.1 \
  /usr/bin/trelvik-cli search --wait 1 --format csv >"$work/search.csv"
for ip in 127.0.77.1 127.0.77.2 127.0.77.3; do
  grep -q "$ip" "$work/search.csv" || { cat "$work/search.csv"; fail "the installed trelvik-cli did not find $ip"; }
done
# English from the installed catalogue.
XDG_CONFIG_HOME="$work" TRELVIK_INTERFACES=127.0.0.1 TRELVIK_LANGUAGE=en LC_ALL=C \
  /usr/bin/trelvik-cli search --wait 1 >"$work/search.txt"
grep -q '^No\.  Device type' "$work/search.txt" || { cat "$work/search.txt"; fail "the installed trelvik-cli is not in English"; }

cleanup
trap - EXIT
dpkg-query -W -f='${Status}' trelvik 2>/dev/null | grep -q "install ok installed" && fail "the package was not removed"
echo "package-check: passed"
