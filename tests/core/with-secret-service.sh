#!/usr/bin/env bash
# Runs a test program inside a private D-Bus session with an unlocked GNOME keyring,
# so the credential-store path of sign-in is tested against a real Secret Service.
# The keyring lives in a temporary home that is removed afterwards. Without the
# tools the program runs as it is and its credential-store tests skip themselves.
set -u
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  echo "with-secret-service: dbus-run-session or gnome-keyring-daemon missing; running without a Secret Service" >&2
  exec "$@"
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data" "$home/run" "$home/config"
chmod 700 "$home/run"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" \
  dbus-run-session -- bash -c '
    eval "$(printf vq-test-keyring | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
    export VQ_TEST_SECRET_SERVICE=1
    "$@"
    status=$?
    # The keyring daemon leaves with the bus; do not wait for it.
    exit $status
  ' with-secret-service "$@"
