#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages and builds lomira into
# build/. Run as root on Debian 12 (or with sudo available).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  g++ cmake make pkg-config
  # core: JSON, UUID, time zones, HTTP, signatures, GLib's main loop and D-Bus (wake events)
  nlohmann-json3-dev uuid-dev libhowardhinnant-date-dev tzdata libcurl4-openssl-dev libsodium-dev libglib2.0-dev
  # the core's tray item: its menu is served over D-Bus by dbusmenu (GLib only, no GTK)
  libdbusmenu-glib-dev
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev brotli
  # the pages are in Chinese: a font that has the characters
  fonts-wqy-microhei
  # the search button's magnifier
  fonts-noto-color-emoji
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev minisign python3 openssl xvfb webkit2gtk-driver xdotool x11-utils nodejs npm
  # the durability test watches the file system calls of the tool
  strace
  # the wake events test runs on a private bus of its own (dbus-run-session), never the
  # machine's; not dbus-x11, with which GLib starts session buses of its own
  dbus-daemon
  # the stand-in notification service of the end-to-end tests (GLib through Python)
  python3-gi
  # sanitizer builds (GCC's runtimes) and fuzz targets (clang with libFuzzer)
  libasan8 libubsan1 libtsan2 clang libclang-rt-14-dev
  # manual pages, the Debian package (scripts/package.sh) and its checks
  scdoc dpkg-dev file lintian appstream desktop-file-utils man-db
)

missing=()
for p in "${packages[@]}"; do
  # A Node.js build that bundles npm conflicts with Debian's npm package; its npm serves.
  if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ${LOMIRA_CMAKE_ARGS:-}
cmake --build build -j"$(nproc)"
