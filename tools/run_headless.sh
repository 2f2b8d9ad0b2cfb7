#!/usr/bin/env bash
# Runs a program on a virtual screen (Xvfb, 1400x900, no window manager) for RUN_SECONDS seconds
# (default 20), then until its window shows its page drawn, and saves a screenshot of the whole screen.
#
#     tools/run_headless.sh PROGRAM [SCREENSHOT]      (SCREENSHOT: moxvale-screenshot.png)
#
# A window shows one plain colour until the page's first paint (black, then the toolkit's background,
# then the empty web view's white), so the page counts as drawn once the window holds more than one
# colour. A busy machine may need longer for that: the script waits up to DRAW_SECONDS (default 60)
# beyond the run time, and takes the screenshot then in any case (a page may be plain itself).
#
# It fails, without a screenshot, when the program has ended before the screenshot is due (with the
# program's exit code, or 1 when that was 0, and the program's error output) or when the program
# shows no window by then (exit code 1). On success it says what the screenshot shows.
set -euo pipefail
program=$1
screenshot=${2:-moxvale-screenshot.png}
seconds=${RUN_SECONDS:-20}
draw_seconds=${DRAW_SECONDS:-60}
errors=$(mktemp)
window_shot=$(mktemp --suffix=.png)
trap 'rm -f "$errors" "$window_shot"' EXIT

# The search for a free display starts at a number of this process's own, so that two runs started
# at the same moment do not both take the first free one.
xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1400x900x24" dbus-run-session -- bash -c '
    program=$1 screenshot=$2 seconds=$3 draw_seconds=$4 errors=$5 window_shot=$6
    NO_AT_BRIDGE=1 "$program" 2>"$errors" &
    pid=$!
    ended() {
        wait "$pid"
        code=$?
        echo "$program ended with exit code $code before the screenshot was due; no screenshot was taken. Its error output:" >&2
        cat "$errors" >&2
        exit $((code == 0 ? 1 : code))
    }
    window() {
        xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1
    }
    drawn() {
        local shown colours
        shown=$(window)
        [ -n "$shown" ] && import -window "$shown" "$window_shot" 2>/dev/null || return 1
        colours=$(convert "$window_shot" -format %k info: 2>/dev/null)
        [ "${colours:-0}" -gt 1 ] 2>/dev/null
    }
    end=$((SECONDS + seconds))
    while [ "$SECONDS" -lt "$end" ] && kill -0 "$pid" 2>/dev/null; do
        sleep 0.5
    done
    end=$((SECONDS + draw_seconds))
    while [ "$SECONDS" -lt "$end" ] && kill -0 "$pid" 2>/dev/null && ! drawn; do
        sleep 0.5
    done
    if ! kill -0 "$pid" 2>/dev/null; then
        ended
    fi
    if [ -z "$(window)" ]; then
        echo "$program was running after $SECONDS s but showed no window; no screenshot was taken. Its error output:" >&2
        cat "$errors" >&2
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        exit 1
    fi
    taken=$SECONDS
    import -window root "$screenshot"
    saved=$?
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    if [ "$saved" -eq 0 ]; then
        echo "Saved $screenshot: the whole virtual screen (1400x900) $taken s after the start, with the program" \
            "still running and its window shown, without a frame since no window manager runs. The window holds" \
            "the compiled-in site when it could be reached, else the web view'"'"'s error page."
    fi
    exit $saved
' run "$program" "$screenshot" "$seconds" "$draw_seconds" "$errors" "$window_shot"
