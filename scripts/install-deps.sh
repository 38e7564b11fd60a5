#!/usr/bin/env bash
# Installs the Debian 12 packages that Smirrel needs, and only those that are
# missing. Uses sudo when not run as root.
#   scripts/install-deps.sh run    building and running the desktop program
#                                  and the replay tool (scripts/run.sh)
#   scripts/install-deps.sh web    building and serving the web page
#   scripts/install-deps.sh package
#                                  building and checking the Debian package
#                                  (scripts/package.sh; lintian)
#   scripts/install-deps.sh native the native builds and their tests (the
#                                  release, clang, asan and tsan presets)
#   scripts/install-deps.sh test   everything, tests included (the default)
set -euo pipefail

run_packages=(
  cmake ninja-build g++ pkg-config
  libsdl2-dev libwayland-dev libpng-dev zlib1g-dev
  # desktop notifications of the keys that save a session
  libdbus-1-dev
  # the replay tool's clips
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  # title bar and close box on Wayland
  libdecor-0-plugin-1-cairo
  # the closing alert on Wayland
  zenity
)
web_packages=(emscripten python3)
# the Debian packages and their checks: lintian, the AppStream and desktop
# entry validators, man for the manual pages' examples,
# and xdg-mime with the MIME database it asks (mimetype, in Perl)
package_packages=(dpkg-dev file lintian appstream desktop-file-utils man-db
  xdg-utils libfile-mimeinfo-perl shared-mime-info)
native_test_packages=(
  clang libclang-rt-14-dev clang-format-14
  googletest libgtest-dev libbenchmark-dev
  # end-to-end tests under a virtual X server and a Wayland compositor
  xvfb xfonts-base xdotool imagemagick x11-utils libx11-dev python3 weston xscreensaver
  # the clipboard read back, and a session bus of the tests' own
  xclip dbus-daemon
  # clips checked with ffprobe, and the ffmpeg pipe they are measured against
  ffmpeg
  # the benchmarks' wall, CPU and memory figures; the reads of the X
  # connection; the Wayland floor client's xdg-shell protocol
  time strace wayland-protocols
  # the PNG writer's files checked by a strict reader of their chunks,
  # their CRCs and their zlib streams
  pngcheck
)
test_packages=(
  # the web page in both browser engines; openssl makes the certificate of
  # the home page that the browser tests answer themselves
  chromium firefox-esr openssl
  # the page's MP4s read by a second parser beside FFmpeg's: GStreamer's
  # MP4 demuxer (plugins good) and H.264 parser (plugins bad)
  gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  # scripts/make-icons.sh, which renders the icon's PNGs
  librsvg2-bin
)

profile=${1:-test}
case "$profile" in
  run) packages=("${run_packages[@]}") ;;
  web) packages=("${run_packages[@]}" "${web_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  native) packages=("${run_packages[@]}" "${native_test_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${web_packages[@]}" "${package_packages[@]}"
    "${native_test_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [run|web|package|native|test]" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
# npm for the site's and the browser tests' packages, if the machine has no
# node of its own.
if [ "$profile" = web ] || [ "$profile" = test ]; then
  command -v npm >/dev/null || missing+=(npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The site's npm packages (the MP4 muxer the page's clips use, and esbuild,
# which bundles the page at build time), as pinned in web/package-lock.json;
# installed again when the lock file is newer than what npm installed.
if [ "$profile" = web ] || [ "$profile" = test ]; then
  site="$(dirname "$0")/../web"
  if [ ! "$site/node_modules/.package-lock.json" -nt "$site/package-lock.json" ]; then
    npm ci --prefix "$site" --ignore-scripts --no-audit --no-fund
  fi
fi
# The browser tests' npm packages, as pinned in tests/web/package-lock.json.
# They drive the browsers installed above: no package script runs, and none
# downloads a browser of its own.
if [ "$profile" = test ]; then
  web_tests="$(dirname "$0")/../tests/web"
  if [ ! "$web_tests/node_modules/.package-lock.json" -nt "$web_tests/package-lock.json" ]; then
    PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$web_tests" --ignore-scripts --no-audit --no-fund
  fi
fi
