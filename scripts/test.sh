#!/usr/bin/env bash
# Builds Smirrel with every compiler and sanitizer it is checked with, and
# runs every test in each build:
#   release  g++ -O2        (also the benchmarks' build)
#   clang    clang++ -O2    (warnings)
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan     ThreadSanitizer
# Usage: scripts/test.sh [PRESET...]   (default: all four)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release clang asan tsan)
jobs=$(nproc)

for preset in "${presets[@]}"; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "=== all tests passed in: ${presets[*]}"
