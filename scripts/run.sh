#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop app.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
exec ./build/native/src/shell/lomira "$@"
