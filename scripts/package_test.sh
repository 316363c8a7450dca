#!/usr/bin/env bash
# Builds the Debian package from build/ (scripts/package.sh) and checks it: lintian finds no
# errors; the AppStream metainfo and the desktop entry validate; installed with dpkg, the
# programs and the manual pages answer from /usr; purged, none of its files is left; and the
# app's own update flow, offered the package as scripts/release.sh signs it, downloads and
# verifies it and hands it to the opener (tests/e2e/package_update.test.mjs).
# It installs into this machine's /usr, so it runs as root where lomira is not installed (CI).
set -euo pipefail
cd "$(dirname "$0")/.."

if dpkg-query -W -f='${Status}' lomira 2>/dev/null | grep -q ' installed'; then
  echo "package_test: lomira is installed here already; this test installs and purges its own" >&2
  exit 1
fi
package="$(./scripts/package.sh | tail -n 1)"
version="$(dpkg-deb --field "$package" Version)"
work="$(mktemp -d)"
trap 'dpkg --purge lomira >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

echo "== lintian"
lintian --fail-on error --display-info "$package"

echo "== metainfo and desktop entry"
dpkg-deb --extract "$package" "$work/root"
appstreamcli validate-tree --pedantic --strict --no-net "$work/root"
desktop-file-validate "$work/root/usr/share/applications/lomira.desktop"

echo "== install"
dpkg --install "$package"
[ "$(command -v lomira)" = /usr/bin/lomira ] || fail "lomira is not /usr/bin/lomira"
[ "$(lomira --version)" = "lomira $version" ] || fail "lomira --version: $(lomira --version)"
[ "$(lomira-cli --version)" = "lomira-cli $version" ] || fail "lomira-cli --version: $(lomira-cli --version)"
grep -q '^  get_tasks$' <<< "$(lomira-cli --help)" || fail "lomira-cli --help lists no get_tasks"
[ "$(man -w lomira)" = /usr/share/man/man1/lomira.1.gz ] || fail "man -w lomira: $(man -w lomira)"
[ "$(man -w lomira-cli)" = /usr/share/man/man1/lomira-cli.1.gz ] || fail "man -w lomira-cli"
# The page shows the command list the tool's help writes.
grep -q 'export_selected_tasks *filePath, taskIds' <<< "$(man -P cat lomira-cli 2>/dev/null)" ||
  fail "man lomira-cli does not show the command list"
home="$work/home"
mkdir -p "$home"
[ "$(HOME="$home" XDG_DATA_HOME="$home/data" lomira-cli get_tasks | tail -n 1)" = "[]" ] ||
  fail "lomira-cli get_tasks from /usr/bin"
[ -f "$home/data/lomira/user_info.json" ] || fail "lomira-cli get_tasks kept no identity"

echo "== purge"
mapfile -t files < <(dpkg-query --listfiles lomira)
dpkg --purge lomira
left=()
for file in "${files[@]}"; do
  [ -e "$file" ] || [ -L "$file" ] || continue
  # Folders other packages own stay, as do folders that hold files of others.
  dpkg-query --search "$file" >/dev/null 2>&1 && continue
  if [ -d "$file" ] && [ -n "$(ls -A "$file")" ]; then continue; fi
  left+=("$file")
done
((${#left[@]} == 0)) || fail "left after purge: ${left[*]}"
[ -f "$home/data/lomira/user_info.json" ] || fail "the purge removed the user's data"

echo "== update flow with the package"
LOMIRA_PACKAGE_DEB="$PWD/$package" ./scripts/e2e.sh tests/e2e/package_update.test.mjs
