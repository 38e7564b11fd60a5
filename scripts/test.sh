#!/usr/bin/env bash
# Builds Smirrel with every compiler and sanitizer it is checked with, and
# runs every test in each build:
#   release  g++ -O2        (also the benchmarks' build)
#   clang    clang++ -O2    (warnings)
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan     ThreadSanitizer
#   web      the WebAssembly build: unit tests under node, the page in Chromium
#            and Firefox
#   package  the Debian package: built, checked with lintian, installed with
#            apt, started, removed (needs root or sudo)
# Usage: scripts/test.sh [PRESET...]   (default: all six)
# SMIRREL_JOBS limits the jobs of each build and test run (default: one a
# processor).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release clang asan tsan web package)

# The native presets need neither the browser, emscripten nor lintian.
profile=native
for preset in "${presets[@]}"; do
  case "$preset" in
    release | clang | asan | tsan) ;;
    *) profile=test ;;
  esac
done
scripts/install-deps.sh "$profile"

# Every C and C++ file as clang-format-14 writes it (.clang-format).
unformatted=()
while IFS= read -r file; do
  clang-format-14 --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files '*.c' '*.cpp' '*.h')
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "=== not formatted (clang-format-14 -i FILE...):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi

for preset in "${presets[@]}"; do
  echo "=== $preset"
  if [ "$preset" = web ]; then
    tests/web/run.sh
    continue
  fi
  if [ "$preset" = package ]; then
    tests/package/run.sh
    continue
  fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" -LE wayland
  # The Wayland session tests, one at a time after the rest: each reads a
  # compositor's screen through an X server of its own. Every test runs
  # once: one that fails fails the run.
  ctest --preset "$preset" -L wayland
done
echo "=== all tests passed in: ${presets[*]}"
