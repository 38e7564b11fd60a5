#!/usr/bin/env bash
# Builds Smirrel and starts it. Arguments go to the program, which ignores
# them.
#
# Installs only what building and running the desktop program and the
# replay tool needs (scripts/install-deps.sh run), and builds build/release
# without the tests and benchmarks, whose libraries that leaves out: the
# program, the replay tool and the rest of what `cmake --install
# build/release` installs. The presets turn the tests back on
# (scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake --preset release -DSMIRREL_TESTS=OFF -DSMIRREL_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)"
exec build/release/app/smirrel "$@"
