#!/usr/bin/env bash
# Renders the icon's PNGs from dist/icons/smirrel.svg: dist/icons/N.png for
# each hicolor size the package installs, and 192 px for the web manifest.
# Needs rsvg-convert (Debian's librsvg2-bin). The PNGs are kept in the
# repository, so building needs neither the SVG renderer nor this script.
set -euo pipefail
cd "$(dirname "$0")/../dist/icons"
for size in 16 22 24 32 48 64 128 192 256 512; do
  rsvg-convert --width "$size" --height "$size" smirrel.svg --output "$size.png"
done
