#!/usr/bin/env bash
# Builds the Debian packages build/package/smirrel_VERSION_ARCH.deb (the
# program) and build/package/smirrel-replay_VERSION_ARCH.deb (the replay
# tool) and prints their paths, one a line: both built with Debian's build
# flags (hardening included) and stripped, their libraries' packages as
# dependencies. Install the program, or both, with
#   sudo apt-get install ./build/package/smirrel_*.deb
#   sudo apt-get install ./build/package/smirrel_*.deb ./build/package/smirrel-replay_*.deb
# SMIRREL_JOBS limits the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh

scripts/install-deps.sh package >&2

build=build/package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

# From what `scripts/install-deps.sh run` installs alone: no tests, no
# benchmarks.
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DSMIRREL_TESTS=OFF -DSMIRREL_BENCH=OFF >&2
cmake --build "$build" -j "$jobs" >&2

rm -f "$build"/smirrel_*.deb "$build"/smirrel-replay_*.deb
(cd "$build" && cpack -G DEB) >&2
for name in smirrel smirrel-replay; do
  debs=("$build"/"$name"_*.deb)
  if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "package.sh: cpack wrote no single ${name}_*.deb in $build" >&2
    exit 1
  fi
  echo "${debs[0]}"
done
