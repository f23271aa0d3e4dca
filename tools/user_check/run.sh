#!/bin/sh
# Goes through one AI service recognition with apply, one log extraction with AI time parsing
# and one local recognition, in the real program on a virtual X server, against a local
# stand-in for the chat-completion service, and leaves screenshots in the output directory:
# the steps on the way, then each of the five pages at the default and at the minimum window
# size.
#
#   tools/user_check/run.sh [output directory]      (default: build/user-check)
#
# Needs a built tree (make build); the set-up installs xdotool and imagemagick with the rest.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mkdir -p "${1:-$root/build/user-check}" && cd "${1:-$root/build/user-check}" && pwd)
if [ -z "${OPSDESK_PRIVATE_KEYRING:-}" ]; then
  exec "$root/tests/support/with-keyring.sh" "$0" "$out"
fi
for tool in xdotool import Xvfb; do
  command -v "$tool" >/dev/null || { echo "missing $tool (make deps)"; exit 1; }
done
cmake --build "$root/build" --target opsdesk fake_chat_server >/dev/null

work=$(mktemp -d)
pids=
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A data directory with one project, the AI settings pointing at the stand-in service.
"$root/build/tools/fake_chat_server" >"$work/server" &
pids="$pids $!"
for _ in $(seq 50); do [ -s "$work/server" ] && break; sleep 0.1; done
base_url=$(cat "$work/server")
cp "$root/build/opsdesk" "$work/opsdesk"
cat >"$work/projects.json" <<JSON
[{"id": "5b0c9d5e-2f4a-4c6e-9a51-7d2f3c1e8b40", "project_name": "华东电网", "vpn_type": "aTrust",
  "mdm_version": "rir13.2.0.0"}]
JSON
echo '{"5b0c9d5e-2f4a-4c6e-9a51-7d2f3c1e8b40": {"vpn_user": "ops01"}}' >"$work/vpn_credentials.json"
echo "{\"base_url\": \"$base_url\", \"model\": \"deepseek-v4-flash\"}" >"$work/ai_config.json"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids="$pids $!"
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
QT_QPA_PLATFORM=xcb "$work/opsdesk" >"$work/app.log" 2>&1 &
pids="$pids $!"
window=$(xdotool search --sync --name '^运维项目管理$' | head -n 1)
xdotool windowmove "$window" 0 0
sleep 1

# Positions inside the 1240 x 760 window, which stands at the top left of the screen.
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.4; }
shot() { import -window root "$out/$1"; echo "screenshot: $out/$1"; }

# Recognition: key, listing, run, then apply the result to the command pages.
click 60 268                        # sidebar: AI服务识别
click 488 145 && xdotool type --delay 20 'sk-local-check'
click 700 240
for jar in portal/kelvor-cloud-portal mdm-bus/kelvor-cloud-mdm-bus-service \
           mdm-schema/kelvor-cloud-mdm-schema-service-zelt; do
  xdotool type --delay 5 "root 2314 java -jar /data/mdm/$jar-13.2.0.0.jar" && xdotool key Return
done
click 1022 349                      # 开始AI识别
sleep 1
shot 1-ai-recognition.png
click 1124 349                      # 应用识别目录: asks first
shot 2-apply-question.png
xdotool key Return
sleep 0.5
shot 3-apply-done.png
xdotool key Return
click 60 170                        # sidebar: 备份命令
shot 4-backup-after-apply.png

# Log extraction: describe the window, let the service parse it, generate the command.
click 60 317                        # sidebar: 日志截取
click 700 300 && xdotool type --delay 20 '今天 10:05 到 10:20'
click 1150 412                      # AI解析时间
sleep 0.5
shot 5-log-parsed.png
xdotool key Return
click 272 461                       # 生成截取命令
shot 6-log-command.png

# Local recognition: a customer's listing recognised on this machine, nothing sent.
click 60 268                        # sidebar: AI服务识别
click 700 240 && xdotool key ctrl+a BackSpace
for line in \
  'mdm 2101 1 2 Jul12 ? 01:02:03 /usr/local/jdk/bin/java -Dspring.datasource.password=S3cret -jar /data/mdm/portal/kelvor-cloud-portal-13.2.0.0.jar' \
  'mdm 2102 1 1 Jul12 ? 00:40:11 /usr/local/jdk/bin/java -jar /data/mdm/mdm-bus/kelvor-cloud-mdm-bus-service-13.1.0.0.jar' \
  'mdm 2103 1 1 Jul12 ? 00:20:11 /usr/local/jdk/bin/java -cp /opt/report/customer-report-1.0.jar:/opt/report/lib/* com.customer.Report' \
  'kelvor-cloud-identity-13.2.0.0.jar  kelvor-cloud-router-13.2.0.0.jar  startAll.sh'; do
  xdotool type --delay 2 "$line" && xdotool key Return
done
xdotool key Tab space               # Tab leaves the listing for 本地识别
sleep 0.5
shot 7-local-recognition.png

# Every page at the default size and at the minimum size, as the window alone. The pages are
# reached by their shortcuts; each keeps what the steps above left on it.
for size in 1240x760 1080x640; do
  xdotool windowsize --sync "$window" "${size%x*}" "${size#*x}"
  sleep 0.5
  for page in 1 2 3 4 5; do
    xdotool key "ctrl+$page"
    sleep 0.4
    import -window "$window" "$out/page-$page-$size.png"
    echo "screenshot: $out/page-$page-$size.png"
  done
done
echo "program output:"; cat "$work/app.log"
