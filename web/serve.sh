#!/usr/bin/env bash
# Builds the web version and serves its site on 127.0.0.1 with the headers
# that threads in a page need. Usage: web/serve.sh [PORT]   (default 8080)
# Any static server works too: the site's service worker adds the headers.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/web/build.sh" --target smirrel_site
echo "Open this address in a browser (Ctrl+C stops the server):"
exec python3 "$root/web/serve.py" "$root/build/web/site" "${1:-8080}"
