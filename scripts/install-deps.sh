#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Only missing packages are installed; apt-get runs through sudo when we are not root.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build make pkg-config
  # libraries
  qt6-base-dev qt6-qpa-plugins libgl-dev libsecret-1-dev libboost-json1.81-dev libicu-dev zlib1g-dev
  # the system's trusted certificates, against which the AI service's certificate is checked
  ca-certificates
  # fonts for Chinese text where the Windows fonts are absent, and Qt's own texts in Chinese
  fonts-noto-cjk qt6-translations-l10n
  # headless tests: a private Secret Service and the library that answers its password prompts,
  # a virtual X server and the smoke test's X client, and openssl for the self-signed
  # certificate of the HTTPS tests
  gnome-keyring libgcr-3-dev dbus xvfb xauth libx11-dev openssl
  # the accessibility test: the accessibility bus and the library that reads its tree
  at-spi2-core libatspi2.0-dev
  # the scripted user check in tools/user_check: typing, clicking and screenshots under Xvfb
  xdotool imagemagick
  # benchmarks, and the Python twin of the project listing they compare with
  libbenchmark-dev python3
  # the Windows parts' tests: cross-compiled with MinGW, run under Wine; `make windows` also
  # unpacks Debian's source packages of Qt and ICU
  g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
