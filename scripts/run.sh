#!/usr/bin/env bash
# Builds Smirrel and starts it. Arguments go to the program, which ignores
# them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target smirrel
exec build/release/app/smirrel "$@"
