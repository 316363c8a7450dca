#!/usr/bin/env bash
# Sets everything up, builds with warnings as errors, and runs every test: the native tests
# through CTest, then the end-to-end tests of the desktop app, then the Debian package made
# from the same build (scripts/package_test.sh), then the native tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer and ThreadSanitizer, then the fuzz targets for
# a fixed number of executions each.
set -euo pipefail
cd "$(dirname "$0")/.."
# Warnings in the project's own code fail the run (a plain build only shows them).
LOMIRA_CMAKE_ARGS="-DLOMIRA_WERROR=ON ${LOMIRA_CMAKE_ARGS:-}" ./scripts/setup.sh
(cd build && ctest --output-on-failure -j"$(nproc)")
if [ -x build/native/src/shell/lomira ]; then
  ./scripts/e2e.sh
  ./scripts/package_test.sh
fi
./scripts/sanitizers.sh
./scripts/fuzz.sh
