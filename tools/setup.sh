#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build Moxvale and run all of its tests.
# Idempotent: when every package is already present it only checks and prints nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(
    build-essential cmake pkg-config
    libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libkeybinder-3.0-dev libsoup-3.0-dev
    libexpected-dev libgtest-dev libgmock-dev libbenchmark-dev libsimdjson-dev
    xvfb xauth xdotool wmctrl openbox x11-utils imagemagick dbus dbus-x11 at-spi2-core
    python3 python3-gi gir1.2-glib-2.0 gdb
    chromium
    binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev icoutils
    clang-14 libclang-rt-14-dev clang-format-14
)

missing=()
for package in "${debian_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser tests drive Debian's chromium through playwright-core; no browser is downloaded.
command -v npm >/dev/null || { apt-get install -y -qq nodejs npm >/dev/null; }
if [ ! -d tests/browser/node_modules/playwright-core ]; then
    (cd tests/browser && npm install --silent --no-audit --no-fund >/dev/null)
fi
