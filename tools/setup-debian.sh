#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian machine:
# the Debian packages, then the npm packages of web/ and devserver/.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

pkgs=(
  build-essential cmake pkg-config ninja-build git
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev
  nlohmann-json3-dev libbrotli-dev libsodium-dev minisign
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth dbus dbus-x11 dbus-user-session at-spi2-core
  webkit2gtk-driver
  python3 procps
  chromium
  sox libsox-fmt-mp3 librsvg2-common openbox python3-dbus python3-gi
  # The page ships its own Latin, Cyrillic and Greek fonts; emoji and Japanese come from these.
  fonts-noto-color-emoji fonts-noto-cjk
)
missing=()
# Node 20 with its own npm may already be there (it conflicts with Debian's npm).
command -v npm >/dev/null 2>&1 || pkgs+=(nodejs npm)
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

for dir in web devserver tests/e2e; do
  if [ -f "$here/$dir/package.json" ]; then
    (cd "$here/$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
