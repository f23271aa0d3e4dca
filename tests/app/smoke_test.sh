#!/bin/sh
# Starts the real program on a virtual X server with the xcb platform, waits until its main
# window is mapped, closes it like a window manager would, and expects a clean exit.
#   smoke_test.sh <opsdesk executable> <x11_close_window helper>
set -eu
program=$1
close_window=$2

. "$(dirname "$0")/../support/virtual_display.sh"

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
