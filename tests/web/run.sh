#!/usr/bin/env bash
# Builds the web version, runs the unit tests as WebAssembly under node and
# the page, its layout, its accessibility (axe-core), the site, its
# sessions, its demo and its clips in headless Chromium and Firefox
# (SMIRREL_WEB_ENGINES picks some of them, e.g. firefox), and Lighthouse's
# audits in Chromium. The packages come from scripts/install-deps.sh
# (emscripten, chromium, firefox-esr, openssl; npm ci in web and tests/web).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/scripts/jobs.sh"

if [ ! -d "$here/node_modules/puppeteer-core" ]; then
  echo "tests/web: puppeteer-core is missing; run: npm ci --prefix tests/web --ignore-scripts" >&2
  exit 1
fi

"$root/web/build.sh"
# The session tests compare the page's frames with the native replay tool's:
# the release build's, built here when it is not there yet (or
# $SMIRREL_REPLAY).
if [ -z "${SMIRREL_REPLAY:-}" ]; then
  (cd "$root" && cmake --preset release >/dev/null &&
     cmake --build --preset release -j "$jobs" --target smirrel-replay >/dev/null)
fi
echo "=== web: unit tests (node)"
ctest --test-dir "$root/build/web" --output-on-failure
echo "=== web: the page (${SMIRREL_WEB_ENGINES:-chromium,firefox})"
cd "$here"
npm test --silent
