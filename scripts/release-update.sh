#!/usr/bin/env bash
# Signs a desktop installer with minisign and writes the update manifest the program
# reads from <update server>/desktop/latest.json.
#
# Usage:
#   scripts/release-update.sh --version 1.10.0 --installer dist/Vendorquill-1.10.0-setup.exe \
#       --url https://updates.vendorquill.com/desktop/Vendorquill-1.10.0-setup.exe \
#       --secret-key ~/.minisign/vendorquill.key [--public-key vendorquill.pub] \
#       [--target windows-x86_64-nsis] [--notes "What changed"] [--out latest.json]
#   scripts/release-update.sh --new-key DIR [--no-password]
#       (a key pair in DIR, and the program's setting; --no-password only for test keys)
#
# The manifest carries the installer's address and its signature file in Base64, under
# the target key (operating system, processor and installer kind). With --public-key the
# signature is checked again before the manifest is written. The program is built with
# -DVQ_UPDATE_PUBKEY=<Base64 of the public key file>, which --new-key prints.
# An encrypted secret key asks for its password on the terminal.
set -euo pipefail

die() { echo "release-update: $*" >&2; exit 1; }
command -v minisign >/dev/null 2>&1 || die "minisign is missing; run scripts/install-deps.sh (package minisign)."

version="" installer="" url="" secret_key="" public_key="" notes="" out="latest.json"
target="windows-x86_64-nsis" new_key="" no_password=""
while [ $# -gt 0 ]; do
  case "$1" in
    --version) version=$2; shift 2 ;;
    --installer) installer=$2; shift 2 ;;
    --url) url=$2; shift 2 ;;
    --secret-key) secret_key=$2; shift 2 ;;
    --public-key) public_key=$2; shift 2 ;;
    --target) target=$2; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --new-key) new_key=$2; shift 2 ;;
    --no-password) no_password=-W; shift ;;
    *) die "unknown argument: $1" ;;
  esac
done

if [ -n "$new_key" ]; then
  mkdir -p "$new_key"
  minisign -G $no_password -p "$new_key/vendorquill.pub" -s "$new_key/vendorquill.key"
  echo "Build the program with:"
  echo "  -DVQ_UPDATE_PUBKEY=$(base64 -w0 "$new_key/vendorquill.pub")"
  exit 0
fi

[ -n "$version" ] || die "--version is required"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$ ]] || die "--version must be a semantic version such as 1.10.0"
[ -f "$installer" ] || die "--installer must name the installer file"
[[ "$url" == https://* ]] || die "--url must be the installer's https address"
[ -f "$secret_key" ] || die "--secret-key must name the minisign secret key file"
[[ "$target" =~ ^[a-z0-9_]+-[a-z0-9_]+(-[a-z0-9]+)?$ ]] || die "--target looks like windows-x86_64-nsis"

signature_file=$(mktemp)
trap 'rm -f "$signature_file"' EXIT
# The trusted comment is signed too; the program does not need the version in it.
minisign -S -s "$secret_key" -m "$installer" -x "$signature_file" \
  -t "file:$(basename "$installer") version:$version"
if [ -n "$public_key" ]; then
  minisign -V -q -p "$public_key" -m "$installer" -x "$signature_file" || die "the new signature does not verify with $public_key"
fi

VQ_VERSION=$version VQ_NOTES=$notes VQ_URL=$url VQ_TARGET=$target VQ_SIGNATURE=$(base64 -w0 "$signature_file") \
python3 - "$out" <<'PY'
import datetime, json, os, sys
manifest = {
    "version": os.environ["VQ_VERSION"],
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {os.environ["VQ_TARGET"]: {"url": os.environ["VQ_URL"], "signature": os.environ["VQ_SIGNATURE"]}},
}
if os.environ["VQ_NOTES"]:
    manifest["notes"] = os.environ["VQ_NOTES"]
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump(manifest, f, indent=2)
    f.write("\n")
PY
echo "Wrote $out for $version ($target)."
