#!/bin/sh
# Runs a Windows program under Wine, without X, in a private Wine prefix that is removed
# afterwards; the program's exit status is the script's.
set -eu
prefix=$(mktemp -d)
cleanup() {
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
/usr/lib/wine/wine64 "$@"
