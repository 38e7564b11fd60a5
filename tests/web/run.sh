#!/usr/bin/env bash
# Builds the web version, runs the unit tests as WebAssembly under node and
# the page, the site and its sessions in headless Chromium. The packages come from
# scripts/install-deps.sh (emscripten, chromium; npm ci in tests/web).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

if [ ! -d "$here/node_modules/playwright-core" ]; then
  echo "tests/web: playwright-core is missing; run: npm ci --prefix tests/web" >&2
  exit 1
fi

"$root/web/build.sh"
# The session tests compare the page's frames with the native replay tool's:
# the release build's, built here when it is not there yet (or
# $SMIRREL_REPLAY).
if [ -z "${SMIRREL_REPLAY:-}" ]; then
  (cd "$root" && cmake --preset release >/dev/null &&
     cmake --build --preset release -j "${SMIRREL_JOBS:-$(nproc)}" --target smirrel-replay >/dev/null)
fi
echo "=== web: unit tests (node)"
ctest --test-dir "$root/build/web" --output-on-failure
echo "=== web: the page (chromium)"
cd "$here"
npm test --silent
