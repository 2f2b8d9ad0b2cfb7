#!/usr/bin/env bash
# Sets up the machine, builds Moxvale and starts it. Without a display it runs under Xvfb for
# 20 seconds, then until its window shows the page drawn, and saves a screenshot of the screen as
# moxvale-screenshot.png (tools/run_headless.sh), failing with the program's own message when the
# program did not keep running until then.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec build/moxvale
fi
echo "No display: running under Xvfb; a screenshot will be saved to moxvale-screenshot.png"
exec bash tools/run_headless.sh build/moxvale moxvale-screenshot.png
