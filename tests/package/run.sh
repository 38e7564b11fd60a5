#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh and tests it as a user
# gets it (tests/package/package_test.py): installs it with apt, starts it,
# removes it. Needs root or sudo; scripts/test.sh runs it as its "package"
# leg.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

deb="$("$root/scripts/package.sh")"
echo "=== package: $deb ($(stat -c %s "$root/$deb") bytes)"
exec python3 "$root/tests/package/package_test.py" "$root/$deb"
