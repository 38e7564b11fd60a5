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
  xvfb xfonts-base xdotool imagemagick x11-utils libx11-dev python3
  # the web version and its browser tests
  emscripten chromium
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
# npm for the browser tests' packages, if the machine has no node of its own.
command -v npm >/dev/null || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The browser tests' npm packages, as pinned in tests/web/package-lock.json.
web_tests="$(dirname "$0")/../tests/web"
[ -d "$web_tests/node_modules/playwright-core" ] || npm ci --prefix "$web_tests" --no-audit --no-fund
