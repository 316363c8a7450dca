#!/usr/bin/env bash
# Sets everything up, builds with warnings as errors, checks the page code (ESLint, tsc), and
# runs every test: the native tests through CTest, then the end-to-end tests of the desktop app,
# then the Debian package made from the same build (scripts/package_test.sh), then the native
# tests again under AddressSanitizer + UndefinedBehaviorSanitizer and ThreadSanitizer, then the
# fuzz targets for a fixed number of executions each.
set -euo pipefail
cd "$(dirname "$0")/.."
# Warnings in the project's own code fail the run (a plain build only shows them).
LOMIRA_CMAKE_ARGS="-DLOMIRA_WERROR=ON ${LOMIRA_CMAKE_ARGS:-}" ./scripts/setup.sh
# The page code is checked as the native code is: ESLint and TypeScript's checker over src/,
# from the packages pinned in the root's package-lock.json; any finding fails the run.
npm ci --no-audit --no-fund --loglevel=error
npx --no-install eslint --max-warnings=0 src
npx --no-install tsc --noEmit -p .
(cd build && ctest --output-on-failure -j"$(nproc)")
if [ -x build/native/src/shell/lomira ]; then
  ./scripts/e2e.sh
  ./scripts/package_test.sh
fi
./scripts/sanitizers.sh
./scripts/fuzz.sh
