#!/bin/sh
# Starts the real program on a virtual X server with the accessibility bridge on, lists every
# object of its accessibility tree that can take the keyboard focus, with role and name, and
# fails when one of them has no name. Runs inside with-keyring.sh (a private session bus, on
# which the accessibility bus is started on demand).
#   accessibility_test.sh <opsdesk executable> <atspi_names helper>
set -eu
program=$1
atspi_names=$2

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp "$program" "$work/opsdesk"  # an empty data directory beside it
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$work/opsdesk" >"$work/app.log" 2>&1 &
app_pid=$!
status=0
"$atspi_names" opsdesk 20000 || status=$?
[ "$status" -eq 0 ] || cat "$work/app.log"
exit "$status"
