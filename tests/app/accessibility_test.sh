#!/bin/sh
# Starts the real program on a virtual X server with the accessibility bridge on, lists every
# object of its accessibility tree that can take the keyboard focus, with role and name, and
# fails when one of them has no name. Runs inside with-keyring.sh (a private session bus, on
# which the accessibility bus is started on demand).
#   accessibility_test.sh <opsdesk executable> <atspi_names helper>
set -eu
program=$1
atspi_names=$2

. "$(dirname "$0")/../support/virtual_display.sh"

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$work/opsdesk" >"$work/app.log" 2>&1 &
app_pid=$!
status=0
"$atspi_names" opsdesk 20000 || status=$?
[ "$status" -eq 0 ] || cat "$work/app.log"
exit "$status"
