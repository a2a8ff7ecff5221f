#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need; does
# nothing when they are all present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libxcb1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libexpat1-dev libssl-dev
  onvif-tools
  fonts-wqy-microhei xvfb x11-utils imagemagick xdotool
  iproute2 clang libclang-rt-14-dev
  procps util-linux
  help2man dpkg-dev desktop-file-utils lintian
  gettext
  libmosquitto-dev mosquitto mosquitto-clients openssl
  g++-mingw-w64-x86-64-posix wine64 nsis zip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
