#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the native tests through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cd build
ctest --output-on-failure -j"$(nproc)"
