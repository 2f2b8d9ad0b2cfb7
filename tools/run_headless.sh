#!/usr/bin/env bash
# Runs a program on a virtual screen (Xvfb, 1400x900, no window manager) for RUN_SECONDS seconds
# (default 20) and then saves a screenshot of the whole screen.
#
#     tools/run_headless.sh PROGRAM [SCREENSHOT]      (SCREENSHOT: moxvale-screenshot.png)
#
# It fails, without a screenshot, when the program has ended before the screenshot is due (with the
# program's exit code, or 1 when that was 0, and the program's error output) or when the program
# shows no window by then (exit code 1). On success it says what the screenshot shows.
set -euo pipefail
program=$1
screenshot=${2:-moxvale-screenshot.png}
seconds=${RUN_SECONDS:-20}
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

set +e
# The search for a free display starts at a number of this process's own, so that two runs started
# at the same moment do not both take the first free one.
xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1400x900x24" dbus-run-session -- bash -c '
    program=$1 screenshot=$2 seconds=$3 errors=$4
    NO_AT_BRIDGE=1 "$program" 2>"$errors" &
    pid=$!
    end=$((SECONDS + seconds))
    while [ "$SECONDS" -lt "$end" ] && kill -0 "$pid" 2>/dev/null; do
        sleep 0.5
    done
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        code=$?
        echo "$program ended with exit code $code before the screenshot was due; no screenshot was taken. Its error output:" >&2
        cat "$errors" >&2
        exit $((code == 0 ? 1 : code))
    fi
    windows=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)
    if [ "$windows" -eq 0 ]; then
        echo "$program was running after $seconds s but showed no window; no screenshot was taken. Its error output:" >&2
        cat "$errors" >&2
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        exit 1
    fi
    import -window root "$screenshot"
    saved=$?
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    exit $saved
' run "$program" "$screenshot" "$seconds" "$errors"
code=$?
set -e
if [ "$code" -ne 0 ]; then
    exit "$code"
fi
echo "Saved $screenshot: the whole virtual screen (1400x900) $seconds s after the start, with the program" \
    "still running and its window shown, without a frame since no window manager runs. The window holds" \
    "the compiled-in site when it could be reached, else the web view's error page."
