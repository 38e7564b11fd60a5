#!/usr/bin/env bash
# Builds the Debian packages with scripts/package.sh and tests them as a
# user gets them (tests/package/package_test.py): installs them with apt,
# starts them, removes them. Needs root or sudo; scripts/test.sh runs it as
# its "package" leg.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

built="$("$root/scripts/package.sh")"
mapfile -t debs <<<"$built"
for deb in "${debs[@]}"; do
  echo "=== package: $deb ($(stat -c %s "$root/$deb") bytes)"
done
exec python3 "$root/tests/package/package_test.py" "${debs[@]/#/$root/}"
