#!/usr/bin/env bash
# Builds Smirrel and starts it. Arguments go to the program.
#
# Installs only what building and running the desktop program and the
# replay tool needs (scripts/install-deps.sh run), and builds the `program`
# preset in build/program, without the tests and benchmarks, whose
# libraries that leaves out: the program, the replay tool and the rest of
# what `cmake --install build/program` installs. The test builds have
# folders of their own (scripts/test.sh). SMIRREL_JOBS limits the build's
# jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh

scripts/install-deps.sh run
cmake --preset program >/dev/null
cmake --build --preset program -j "$jobs"
exec build/program/app/smirrel "$@"
