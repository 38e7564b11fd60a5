#!/usr/bin/env bash
# Builds the web version with emscripten in build/web: the program and its
# page (build/web/index.html, smirrel.js, smirrel.wasm, ...) and the unit
# tests for node. Arguments go to the build (e.g. --target smirrel).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/web"

# Debian's emscripten finds Debian's acorn only through NODE_PATH.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  emcmake cmake -S "$root/web" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DSMIRREL_WERROR=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)" "$@"
