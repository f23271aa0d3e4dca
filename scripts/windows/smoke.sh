#!/usr/bin/env bash
# Starts opsdesk.exe from a Windows folder under Wine on a virtual X server, waits for the window
# "运维项目管理", saves a screenshot, closes the window like a window manager would and expects a
# clean exit. The folder is copied first, so no data file lands in it.
#   smoke.sh <folder> <screenshot.png> <x11_close_window helper>
set -euo pipefail
source_folder=$1
screenshot=$2
close_window=$3

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp -r "$source_folder" "$work/opsdesk"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
start=$(date +%s.%N)
"$wine" wineboot -i >"$work/wineboot.log" 2>&1
# Wine has none of the Windows fonts: the Chinese fonts the program and Qt ask for are the
# machine's Noto Sans CJK here.
for family in "Microsoft YaHei UI" "Microsoft YaHei" "SimSun" "Segoe UI" "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2"; do
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v "$family" /d "Noto Sans CJK SC" /f >/dev/null 2>&1
done
prefix_ready=$(date +%s.%N)

"$wine" "$work/opsdesk/opsdesk.exe" >"$work/app.log" 2>&1 &
app_pid=$!
if ! timeout 120 xdotool search --sync --onlyvisible --name "运维项目管理" >/dev/null; then
  echo "the main window never appeared"; cat "$work/app.log"; exit 1
fi
window_shown=$(date +%s.%N)
sleep 3  # painted
import -window root "$screenshot"
"$close_window" "运维项目管理" 20000

for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then echo "the program did not end after its window closed"; exit 1; fi
status=0
wait "$app_pid" || status=$?
app_pid=
[[ $status -eq 0 ]] || { echo "the program exited with status $status"; cat "$work/app.log"; exit 1; }
awk -v a="$start" -v b="$prefix_ready" -v c="$window_shown" -v s="$screenshot" 'BEGIN {
  printf "Wine prefix ready in %.1f s; window shown %.1f s after the start; screenshot %s; exit status 0\n", b - a, c - b, s }'
