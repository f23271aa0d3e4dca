#!/usr/bin/env bash
# `make windows`: the Windows program as a portable folder and zip, cross-compiled with MinGW
# against the Qt and ICU that build-deps.sh makes once per machine, then checked under Wine:
# Unicode text maps exactly as in the Linux build, and the window opens (smoke.sh, screenshot).
#   build.sh <Linux build directory>
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
linux_build=$(cd "${1:-$root/build}" && pwd)
cache=${OPSDESK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/opsdesk-windows}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd -P)
build=$root/build-windows
folder=$root/dist/opsdesk-windows
log() { printf '[%(%H:%M:%S)T] %s\n' -1 "$*"; }

"$here/build-deps.sh"

log "building opsdesk.exe"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$here/mingw-toolchain.cmake" \
  -DCMAKE_FIND_ROOT_PATH="$cache/qt;$cache/icu" -DCMAKE_PREFIX_PATH="$cache/qt" -DICU_ROOT="$cache/icu" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_TESTING=OFF -DOPSDESK_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" >"$build/build.log"

log "assembling $folder"
rm -rf "$folder"
mkdir -p "$folder"/{platforms,styles,tls,translations}
cp "$build/opsdesk.exe" "$folder/"
for module in Core Gui Widgets Network; do cp "$cache/qt/bin/Qt6$module.dll" "$folder/"; done
cp "$cache/qt/plugins/platforms/qwindows.dll" "$folder/platforms/"
cp "$cache/qt/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"
cp "$cache/qt/plugins/tls/qschannelbackend.dll" "$folder/tls/"
cp "$cache"/icu/bin/icu*.dll "$folder/"
# The MinGW runtime that the program and Qt were built against.
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
cp "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$folder/"
# Qt's own texts in Chinese: the translation files are the same on every platform.
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$folder/translations/"
printf '[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n' >"$folder/qt.conf"
# Without symbols (the runtime's libstdc++ alone carries 20 MB of them).
find "$folder" \( -name '*.dll' -o -name '*.exe' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
(cd "$(dirname "$folder")" && rm -f opsdesk-windows.zip && cmake -E tar cf opsdesk-windows.zip --format=zip opsdesk-windows)

log "checking Unicode text against the Linux build"
expected=$("$linux_build/tools/unicode_digest/unicode_digest")
cp "$build/tools/unicode_digest/unicode_digest.exe" "$folder/"
actual=$("$root/tests/support/with-wine.sh" "$folder/unicode_digest.exe" 2>/dev/null | tr -d '\r')
rm "$folder/unicode_digest.exe"
if [[ $actual != "$expected" ]]; then
  echo "Unicode text maps differently on Windows: $actual, Linux: $expected" >&2
  exit 1
fi
log "same digest on both: $actual"

log "the project store with the Credential Manager under Wine"
cp "$build/tools/windows_store_check/windows_store_check.exe" "$folder/"
store_check=0
"$root/tests/support/with-wine.sh" "$folder/windows_store_check.exe" >"$build/store_check.tap" 2>/dev/null || store_check=$?
rm "$folder/windows_store_check.exe"
grep -v '^ok' "$build/store_check.tap" || true
[[ $store_check -eq 0 ]] || { echo "the store check failed under Wine" >&2; exit 1; }

log "smoke run under Wine"
"$here/smoke.sh" "$folder" "$root/dist/opsdesk-windows.png" "$linux_build/tests/app/x11_close_window"
du -sh "$folder" "$root/dist/opsdesk-windows.zip"
