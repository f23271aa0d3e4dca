# Sourced by the scripts that run the real program on a virtual X server, with `program` set to
# the opsdesk executable: makes a work directory holding a copy of the program (so its data
# directory beside it starts empty and nothing is written anywhere else), starts Xvfb and sets
# DISPLAY. On exit the program (its pid in `app_pid`, when started) and the X server are
# stopped and the directory is removed.
work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp "$program" "$work/opsdesk"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
