#!/usr/bin/env bash
# Runs the end-to-end tests of the desktop app: starts Xvfb and WebKitWebDriver on loopback,
# runs tests/e2e (or the test files given) with Node's test runner against build/.../lomira, and
# stops both again.
set -euo pipefail
cd "$(dirname "$0")/.."

app="${LOMIRA_BIN:-$PWD/build/native/src/shell/lomira}"
[ -x "$app" ] || { echo "e2e: $app is not built" >&2; exit 1; }

(cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error)

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# A display number nobody uses.
display=""
for n in $(seq 90 150); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "e2e: no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

port="$(node -e "const s = require('net').createServer().listen(0, '127.0.0.1', () => { console.log(s.address().port); s.close(); })")"
# The driver passes its environment to the app it starts: no session bus, no settings daemon.
DISPLAY="$display" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
  WebKitWebDriver --host=127.0.0.1 --port="$port" >/dev/null 2>&1 &
pids+=($!)
node -e "
  const deadline = Date.now() + 20000;
  (async function poll() {
    try { await fetch('http://127.0.0.1:$port/status'); process.exit(0); }
    catch { if (Date.now() > deadline) process.exit(1); setTimeout(poll, 100); }
  })();" || { echo "e2e: WebKitWebDriver did not start" >&2; exit 1; }

DISPLAY="$display" LOMIRA_BIN="$app" LOMIRA_WEBDRIVER_URL="http://127.0.0.1:$port" \
  node --test --test-concurrency=1 "${@:-tests/e2e/}"
