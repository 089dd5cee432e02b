#!/usr/bin/env bash
# Installs the Debian packages that building, testing, fuzzing and benchmarking need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3 file time
  clang-14 libclang-rt-14-dev llvm-14 clang-format-14
  libplist-dev rapidjson-dev libsimdjson-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev libspng-dev
  fonts-inter
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libgtk-layer-shell-dev libx11-dev
  xvfb xdotool imagemagick x11-utils weston sway grim
  waybar polybar conky-std i3blocks chromium lintian zsh
  dbus-daemon libglib2.0-bin python3-gi at-spi2-core python3-pyatspi
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
