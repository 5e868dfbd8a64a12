#!/usr/bin/env bash
# Runs a test binary inside a private D-Bus session with its own unlocked GNOME keyring, so that
# the desktop keyring is exercised without touching the user's own.
#   run-in-keyring-session.sh [--no-keyring] BINARY [ARGS...]
# --no-keyring gives the private session without a keyring daemon (the test brings its own service).
set -euo pipefail

if [[ "${1:-}" == "--in-session" ]]; then
    shift
    keyring=$1
    shift
    daemon=
    if [[ "$keyring" == yes ]]; then
        # The daemon reads the login keyring's password on standard input and unlocks it.
        printf 'test-keyring-password' | gnome-keyring-daemon --foreground --unlock --components=secrets \
            >"$XDG_RUNTIME_DIR/keyring.log" 2>&1 &
        daemon=$!
        for _ in $(seq 600); do # bounded generously: a busy machine starts it slowly
            if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
                grep -q 'boolean true'; then
                break
            fi
            sleep 0.05
        done
    fi
    status=0
    CORVANE_PRIVATE_BUS=1 "$@" || status=$?
    if [[ -n "$daemon" ]]; then
        kill "$daemon" 2>/dev/null || true
        wait "$daemon" 2>/dev/null || true
    fi
    exit "$status"
fi

keyring=yes
if [[ "${1:-}" == "--no-keyring" ]]; then
    keyring=no
    shift
fi
[[ $# -ge 1 ]] || { echo "usage: $0 [--no-keyring] BINARY [ARGS...]" >&2; exit 2; }

base=${CORVANE_TEST_STATE:-${TMPDIR:-/tmp}}
mkdir -p "$base"
tmp=$(mktemp -d "$base/keyring.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/runtime"
mkdir "$tmp/data" "$tmp/config" "$tmp/home"
export XDG_RUNTIME_DIR=$tmp/runtime XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- "$0" --in-session "$keyring" "$@"
