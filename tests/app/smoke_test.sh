#!/bin/sh
# Starts the real program on a virtual X server with the xcb platform, waits until its main
# window is mapped, closes it like a window manager would, and expects a clean exit.
#   smoke_test.sh <opsdesk executable> <x11_close_window helper>
set -eu
program=$1
close_window=$2

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The program keeps its data beside its executable: a copy in an empty directory starts with
# no projects and writes nothing anywhere else.
cp "$program" "$work/opsdesk"

Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

QT_QPA_PLATFORM=xcb "$work/opsdesk" >"$work/app.log" 2>&1 &
app_pid=$!
"$close_window" "运维项目管理" 20000 || { echo "the main window never appeared"; cat "$work/app.log"; exit 1; }

for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then echo "the program did not end after its window closed"; exit 1; fi
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || { echo "the program exited with status $status"; cat "$work/app.log"; exit 1; }
echo "main window mapped and closed; exit status 0"
