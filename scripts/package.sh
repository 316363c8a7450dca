#!/usr/bin/env bash
# Builds the Debian package build/package/lomira_{version}_{arch}.deb: sets up and brings
# build/ up to date (scripts/setup.sh), then CPack's DEB generator packs what
# `cmake --install` puts under /usr, with the programs stripped and the dependencies worked
# out by dpkg-shlibdeps (native/packaging/CMakeLists.txt). The package's path is the last
# line written. scripts/release.sh signs it for the update service.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

version="$(sed -n 's/^LOMIRA_VERSION:STRING=//p' build/CMakeCache.txt)"
package="build/package/lomira_${version}_$(dpkg --print-architecture).deb"
rm -f "$package"
(cd build && cpack --config CPackConfig.cmake -B "$PWD/package")
[ -f "$package" ] || { echo "package: CPack did not write $package" >&2; exit 1; }
echo "$package"
