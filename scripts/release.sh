#!/usr/bin/env bash
# Signs a package for the update service and writes the update check's reply for it.
#
#   scripts/release.sh --key SECRET_KEY --base-url URL [--notes FILE] [--public-key FILE] [PACKAGE]
#
#   --key         the minisign secret key (kept outside the repository; minisign asks for
#                 its password, if it has one)
#   --base-url    where the package will be published: its address is URL/{file name}
#   --notes       a text file with the release notes the app shows (none: null)
#   --public-key  the minisign public key the signature must verify with; by default the key
#                 the build in build/ trusts (LOMIRA_UPDATE_PUBKEY), so that nothing the app
#                 would refuse is published
#   PACKAGE       by default the package scripts/package.sh built
#
# Writes PACKAGE.minisig and, beside the package, check-update.json: the body the update
# check endpoint answers with, {"version", "url", "notes", "signature"} where the signature
# is the base64 of the signature file.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/release.sh --key SECRET_KEY --base-url URL [--notes FILE] [--public-key FILE] [PACKAGE]" >&2
  exit 2
}
key="" base_url="" notes="" public_key="" package=""
while (($#)); do
  case "$1" in
    --key) key="${2:?}"; shift 2 ;;
    --base-url) base_url="${2:?}"; shift 2 ;;
    --notes) notes="${2:?}"; shift 2 ;;
    --public-key) public_key="${2:?}"; shift 2 ;;
    -*) usage ;;
    *) [ -z "$package" ] || usage; package="$1"; shift ;;
  esac
done
[ -n "$key" ] && [ -n "$base_url" ] || usage

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ -z "$package" ]; then
  version="$(sed -n 's/^LOMIRA_VERSION:STRING=//p' build/CMakeCache.txt)"
  package="build/package/lomira_${version}_$(dpkg --print-architecture).deb"
fi
[ -f "$package" ] || { echo "release: no package $package (scripts/package.sh builds it)" >&2; exit 1; }
if [ -z "$public_key" ]; then
  public_key="$work/trusted.pub"
  sed -n 's/^LOMIRA_UPDATE_PUBKEY:STRING=//p' build/CMakeCache.txt | base64 --decode > "$public_key"
fi

version="$(dpkg-deb --field "$package" Version)"
name="$(basename "$package")"
signature="$package.minisig"
minisign -S -s "$key" -m "$package" -x "$signature" -t "lomira $version $name"
minisign -V -q -p "$public_key" -m "$package" -x "$signature" ||
  { echo "release: the signature does not verify with $public_key, the key the app trusts" >&2; exit 1; }

reply="$(dirname "$package")/check-update.json"
python3 - "$version" "${base_url%/}/$name" "$notes" "$signature" "$reply" <<'PY'
import base64, json, sys
version, url, notes_file, signature_file, reply_file = sys.argv[1:]
notes = open(notes_file, encoding='utf-8').read() if notes_file else None
with open(signature_file, 'rb') as f:
    signature = base64.b64encode(f.read()).decode('ascii')
with open(reply_file, 'w', encoding='utf-8') as f:
    json.dump({'version': version, 'url': url, 'notes': notes, 'signature': signature}, f, ensure_ascii=False)
    f.write('\n')
PY
echo "$signature"
echo "$reply"
