#!/usr/bin/env bash
# Runs the end-to-end tests of the desktop app (all of tests/e2e, or the test files given, or
# those in LOMIRA_E2E_TESTS) against build/.../lomira, under a private Xvfb and WebKitWebDriver.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($#)); then tests=("$@"); else read -r -a tests <<< "${LOMIRA_E2E_TESTS:-tests/e2e/}"; fi
exec ./scripts/with_driver.sh node --test --test-concurrency=1 "${tests[@]}"
