#!/usr/bin/env bash
# Sets up the machine, builds Moxvale and starts it. Without a display it runs under Xvfb for
# 20 seconds and saves a screenshot of the window as moxvale-screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec build/moxvale
fi
echo "No display: running under Xvfb; a screenshot will be saved to moxvale-screenshot.png"
xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- bash -c '
    NO_AT_BRIDGE=1 build/moxvale & pid=$!
    sleep 20
    import -window root moxvale-screenshot.png
    kill $pid 2>/dev/null; wait $pid 2>/dev/null || true'
echo "Saved moxvale-screenshot.png"
