#!/usr/bin/env bash
# Builds the web version with emscripten in build/web: the site in
# build/web/site (the program, its page, its service worker and manifest)
# and the unit tests for node. Installs what it lacks first (emscripten, and
# the site's npm packages: scripts/install-deps.sh web). Arguments go to the
# build (e.g. --target smirrel_site).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/web"
source "$root/scripts/jobs.sh"

"$root/scripts/install-deps.sh" web

# Debian's emscripten finds Debian's acorn only through NODE_PATH.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

# Configured every time, so that a changed flag here reaches the build;
# CMake regenerates only what the change touches.
emcmake cmake -S "$root/web" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DSMIRREL_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" "$@"
