#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Smirrel
# need, and only those that are missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
  # building
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libsdl2-dev libpng-dev zlib1g-dev
  # tests and benchmarks
  googletest libgtest-dev libbenchmark-dev
  # end-to-end tests under a virtual X server
  xvfb xdotool imagemagick x11-utils libx11-dev python3
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
