#!/bin/sh
# Runs a command against a private Secret Service: a new D-Bus session bus with its own
# gnome-keyring-daemon whose login keyring lives in a throw-away home directory and is
# unlocked with a throw-away password. The user's real keyring is never touched.
set -eu
if [ -z "${OPSDESK_PRIVATE_KEYRING:-}" ]; then
  export OPSDESK_PRIVATE_KEYRING=1
  exec dbus-run-session -- "$0" "$@"
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf '%s' throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$@"
