#!/usr/bin/env bash
# Builds, once per machine, the libraries that the Windows build needs and Debian has no
# Windows package of: Qt 6.4.2 (Core, Gui, Widgets, Network, Test; Schannel for TLS) and ICU's
# common library, cross-compiled with MinGW-w64 from Debian's own source packages, into a
# cache outside the repository ($OPSDESK_WINDOWS_CACHE, by default ~/.cache/opsdesk-windows).
# Each step is skipped when its result is there already; `build-deps.sh icu` or `qt` does one.
#
# The sources come through apt-get from the deb-src twins of the machine's own package sources.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${OPSDESK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/opsdesk-windows}
jobs=${OPSDESK_JOBS:-$(nproc)}
what=${1:-all}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd -P)  # Qt's build refuses paths through symbolic links
log() { printf '[%(%H:%M:%S)T] %s\n' -1 "$*"; }

# Debian's source package `$1` unpacked into $cache/$2, with Debian's patches applied.
unpack_source() {
  local package=$1 into=$cache/$2 apt_dir=$cache/debsrc
  [[ -d $into ]] && return
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/work"
  if ! ls "$apt_dir/work/${package}_"*.dsc >/dev/null 2>&1; then
    log "fetching the source of $package"
    # deb-src entries made from the system's own sources, in a private list.
    for sources in /etc/apt/sources.list.d/*.sources; do
      [[ -f $sources ]] && sed 's/^Types:.*/Types: deb-src/' "$sources" >"$apt_dir/parts/$(basename "$sources")"
    done
    if [[ -f /etc/apt/sources.list ]]; then
      sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt_dir/parts/system.list"
    fi
    local apt=(apt-get -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/parts"
               -o "Dir::State::Lists=$apt_dir/lists")
    "${apt[@]}" update >"$apt_dir/update.log"
    (cd "$apt_dir/work" && "${apt[@]}" source --download-only "$package" >"$apt_dir/source-$package.log")
  fi
  log "unpacking $package"
  (cd "$apt_dir/work" &&
     dpkg-source --no-check -x "$(ls "${package}_"*.dsc | head -1)" "$into" >"$cache/unpack-$package.log")
}

build_icu() {
  [[ -f $cache/icu/lib/libicuuc.dll.a ]] && return
  unpack_source icu icusrc
  local source=$cache/icusrc/source
  local options=(--disable-tests --disable-samples --disable-extras --disable-layoutex --disable-icuio)
  # A build for this machine first: cross-compiling ICU needs its tools.
  if [[ ! -f $cache/icu-host/lib/libicuuc.so ]]; then
    log "ICU for the build machine"
    mkdir -p "$cache/icu-host"
    (cd "$cache/icu-host" && "$source/configure" "${options[@]}" >configure.log && make -j"$jobs" >build.log 2>&1)
  fi
  log "ICU for Windows"
  mkdir -p "$cache/icu-build"
  # Only the common library is used (case mappings and properties, whose data is built into
  # it); the data library is the empty stub.
  (cd "$cache/icu-build" &&
     CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
     "$source/configure" --host=x86_64-w64-mingw32 --with-cross-build="$cache/icu-host" \
       --prefix="$cache/icu" --disable-tools --with-data-packaging=library "${options[@]}" >configure.log &&
     mkdir -p lib bin &&
     make -j"$jobs" -C stubdata >build.log 2>&1 && make -j"$jobs" -C common >>build.log 2>&1 &&
     make -C stubdata install >>build.log 2>&1 && make -C common install >>build.log 2>&1)
}

build_qt() {
  [[ -f $cache/qt/bin/Qt6Widgets.dll ]] && return
  unpack_source qt6-base qtsrc
  # Debian's source leaves out the Wintab header (its licence forbids changes), which the
  # Windows platform plugin's tablet support needs: the plugin is built without it, so a pen
  # works as a mouse.
  # (Only once: touching the files again would make the build start over.)
  local plugins=$cache/qtsrc/src/plugins/platforms
  if grep -q 'CONDITION QT_FEATURE_tabletevent$' "$plugins/windows/CMakeLists.txt"; then
    sed -i 's/CONDITION QT_FEATURE_tabletevent$/CONDITION OFF/' "$plugins"/{windows,direct2d}/CMakeLists.txt
    sed -i 's|QT_CONFIG(tabletevent)|0 /* no Wintab */|' "$plugins"/windows/{qwindowscontext.cpp,qwindowspointerhandler.*}
  fi
  if [[ ! -f $cache/qtbuild/CMakeCache.txt ]]; then
    log "configuring Qt for Windows"
    mkdir -p "$cache/qtbuild"
    local features=(sql dbus icu openssl printsupport concurrent xml zstd system_zlib system_png
                    system_jpeg system_freetype system_harfbuzz system_pcre2 system_doubleconversion
                    system_libb2)
    local off=()
    for feature in "${features[@]}"; do off+=("-DFEATURE_$feature=OFF"); done
    (cd "$cache/qtbuild" &&
       cmake -S "$cache/qtsrc" -B . -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DCMAKE_TOOLCHAIN_FILE="$here/mingw-toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$cache/qt" \
         -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
         -DQt6HostInfo_DIR=/usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo \
         -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DINPUT_opengl=no -DFEATURE_schannel=ON \
         "${off[@]}" >configure.log)
  fi
  log "building Qt for Windows (about an hour on two cores)"
  cmake --build "$cache/qtbuild" --parallel "$jobs" >"$cache/qtbuild/build.log"
  cmake --install "$cache/qtbuild" >"$cache/qtbuild/install.log"
}

case $what in
  icu) build_icu ;;
  qt) build_qt ;;
  all) build_icu; build_qt ;;
  *) echo "usage: $0 [icu|qt|all]" >&2; exit 2 ;;
esac
log "done: $cache"
